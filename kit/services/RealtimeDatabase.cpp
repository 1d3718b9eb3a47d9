#include "kit/services/RealtimeDatabase.h"

#include <sqlite3.h>

#include <chrono>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SecureRandom.h"

namespace kit {

namespace {

constexpr const char* keyAlphabet = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// Path components, without empty ones ("a//b/" is "a/b").
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Leaves of a JSON value under `prefix` (objects are expanded; empty objects and nulls hold nothing).
void flatten(const std::string& prefix, const nlohmann::json& value, std::vector<std::pair<std::string, std::string>>& out) {
    if (value.is_null()) return;
    if (value.is_object()) {
        for (auto& [k, v] : value.items()) flatten(prefix.empty() ? k : prefix + "/" + k, v, out);
        return;
    }
    out.emplace_back(prefix, value.dump());
}

// A key that names one child: no slashes, none of the characters the hosted database refuses.
bool validKey(const std::string& key) { return !key.empty() && key.find_first_of(".#$[]") == std::string::npos; }

}  // namespace

struct RealtimeDatabase::Store {
    sqlite3* db = nullptr;
    ~Store() {
        if (db) sqlite3_close(db);
    }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

RealtimeDatabase& RealtimeDatabase::database() {
    static std::mutex mutex;
    static std::unique_ptr<RealtimeDatabase> instance;
    std::lock_guard lock(mutex);
    auto file = AppHome::path() / "Services" / "realtime-database.sqlite";
    if (!instance || instance->file() != file) instance = std::make_unique<RealtimeDatabase>(file);
    return *instance;
}

RealtimeDatabase::RealtimeDatabase(std::filesystem::path file) : file_(std::move(file)) {}

RealtimeDatabase::~RealtimeDatabase() = default;

// Opens the store when it is not open yet; a damaged file is set aside. Returns an error text.
std::string RealtimeDatabase::open() {
    if (store_) return {};
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    auto store = std::make_unique<Store>();
    std::string problem;
    if (sqlite3_open_v2(file_.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        problem = store->db ? sqlite3_errmsg(store->db) : "cannot open";
    } else {
        sqlite3_busy_timeout(store->db, 2000);
        sqlite3_stmt* check = nullptr;
        bool ok = sqlite3_prepare_v2(store->db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
                  sqlite3_step(check) == SQLITE_ROW &&
                  std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        if (!ok) problem = sqlite3_errmsg(store->db);
        if (!ok && problem == "not an error") problem = "integrity check failed";
        sqlite3_finalize(check);
        if (ok && !(store->exec("PRAGMA journal_mode=WAL") &&
                    store->exec("CREATE TABLE IF NOT EXISTS nodes (path TEXT PRIMARY KEY, value TEXT NOT NULL)")))
            problem = sqlite3_errmsg(store->db);
    }
    if (!problem.empty()) {
        store.reset();
        if (std::filesystem::exists(file_)) {
            for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file_.string() + suffix, ec);
            auto aside = moveAside(file_);
            print("Realtime database: " + file_.string() + " is damaged (" + problem + "); set aside as " + aside.string());
        }
        return "the database file is damaged (" + problem + ")";
    }
    store_ = std::move(store);
    return {};
}

std::string RealtimeDatabase::setValue(const std::string& path, const nlohmann::json& value) {
    auto parts = components(path);
    for (auto& p : parts)
        if (!validKey(p)) return "invalid key \"" + p + "\" in path \"" + path + "\"";
    std::lock_guard lock(mutex_);
    if (auto error = open(); !error.empty()) return error;
    std::string where = joined(parts);
    std::vector<std::pair<std::string, std::string>> leaves;
    flatten(where, value, leaves);
    auto* db = store_->db;
    if (!store_->exec("BEGIN IMMEDIATE")) return sqlite3_errmsg(db);
    bool ok = true;
    // What was at the path and below it goes; so do leaves on the way to it (a leaf cannot have
    // children), but only when something new is written there.
    {
        sqlite3_stmt* del = nullptr;
        ok = sqlite3_prepare_v2(db, "DELETE FROM nodes WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/' OR ?1 = ''",
                                -1, &del, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(del, 1, where.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(del) == SQLITE_DONE;
        }
        sqlite3_finalize(del);
    }
    if (ok && !leaves.empty()) {
        std::string prefix;
        for (size_t i = 0; ok && i + 1 <= parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            if (prefix == where) break;
            sqlite3_stmt* del = nullptr;
            ok = sqlite3_prepare_v2(db, "DELETE FROM nodes WHERE path = ?1", -1, &del, nullptr) == SQLITE_OK;
            if (ok) {
                sqlite3_bind_text(del, 1, prefix.c_str(), -1, SQLITE_TRANSIENT);
                ok = sqlite3_step(del) == SQLITE_DONE;
            }
            sqlite3_finalize(del);
        }
    }
    for (auto& [p, v] : leaves) {
        if (!ok) break;
        sqlite3_stmt* ins = nullptr;
        ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO nodes (path, value) VALUES (?1, ?2)", -1, &ins, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(ins, 1, p.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(ins) == SQLITE_DONE;
        }
        sqlite3_finalize(ins);
    }
    if (!ok) {
        std::string error = sqlite3_errmsg(db);
        store_->exec("ROLLBACK");
        return error;
    }
    if (!store_->exec("COMMIT")) return sqlite3_errmsg(db);
    return {};
}

nlohmann::json RealtimeDatabase::value(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!open().empty()) return nullptr;
    std::string where = joined(components(path));
    sqlite3_stmt* q = nullptr;
    nlohmann::json out = nullptr;
    if (sqlite3_prepare_v2(store_->db,
                           "SELECT path, value FROM nodes WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/' OR ?1 = '' "
                           "ORDER BY path",
                           -1, &q, nullptr) != SQLITE_OK)
        return out;
    sqlite3_bind_text(q, 1, where.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::string p = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        auto v = nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), nullptr, false);
        if (p == where) {
            out = v;
            continue;
        }
        auto rest = components(where.empty() ? p : p.substr(where.size() + 1));
        nlohmann::json* node = &out;
        for (auto& part : rest) {
            if (!node->is_object()) *node = nlohmann::json::object();
            node = &(*node)[part];
        }
        *node = v;
    }
    sqlite3_finalize(q);
    return out;
}

std::string RealtimeDatabase::generateKey(int64_t milliseconds) {
    static std::mutex mutex;
    static int64_t lastTime = -1;
    static int lastRandom[12];
    std::lock_guard lock(mutex);
    std::string key(20, '-');
    int64_t t = milliseconds;
    for (int i = 7; i >= 0; --i) {
        key[i] = keyAlphabet[t % 64];
        t /= 64;
    }
    if (milliseconds == lastTime) {
        // Same millisecond: the random part counts up, so the new key still sorts later.
        int i = 11;
        while (i >= 0 && lastRandom[i] == 63) lastRandom[i--] = 0;
        if (i >= 0) ++lastRandom[i];
    } else {
        unsigned char fresh[12];
        secureRandomBytes(fresh, sizeof fresh);
        for (int i = 0; i < 12; ++i) lastRandom[i] = fresh[i] % 64;
        lastTime = milliseconds;
    }
    for (int i = 0; i < 12; ++i) key[8 + i] = keyAlphabet[lastRandom[i]];
    return key;
}

DatabaseReference RealtimeDatabase::reference() { return DatabaseReference(this, ""); }

DatabaseReference RealtimeDatabase::reference(const std::string& path) { return DatabaseReference(this, joined(components(path))); }

DatabaseReference DatabaseReference::child(const std::string& path) const {
    auto parts = components(path_);
    for (auto& p : components(path)) parts.push_back(p);
    return DatabaseReference(database_, joined(parts));
}

DatabaseReference DatabaseReference::childByAutoId() const {
    auto ms = static_cast<int64_t>(Date::now().secondsSince1970 * 1000);
    return child(RealtimeDatabase::generateKey(ms));
}

std::string DatabaseReference::key() const {
    auto parts = components(path_);
    return parts.empty() ? std::string() : parts.back();
}

void DatabaseReference::setValue(const nlohmann::json& value, std::function<void(const std::string&)> completion) const {
    std::string error = database_->setValue(path_, value);
    if (!error.empty()) print("Realtime database: could not write " + (path_.empty() ? "/" : path_) + ": " + error);
    if (completion) DispatchQueue::main().async([completion, error] { completion(error); });
}

}  // namespace kit
