#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class DatabaseReference;

// The hosted realtime JSON database, kept locally: one JSON tree stored in SQLite under
// <home>/Services/realtime-database.sqlite, one row per leaf value keyed by its path. Writes are
// applied in the order they are issued, each in a transaction of its own. Setting null (or an
// empty object) at a path removes what was there and stores nothing.
//
// A store that cannot be read (not a database, failed integrity check) is moved aside with a
// console line naming the file; the request that found it fails with that reason and the next
// request starts a new, empty store.
class RealtimeDatabase {
public:
    // The default instance (its file under the current home folder).
    static RealtimeDatabase& database();
    explicit RealtimeDatabase(std::filesystem::path file);
    ~RealtimeDatabase();

    DatabaseReference reference();
    DatabaseReference reference(const std::string& path);

    // The value at `path` ("" is the root): a leaf, an object of the children, or null.
    nlohmann::json value(const std::string& path);
    // Writes `value` at `path`: returns an error text, or empty on success.
    std::string setValue(const std::string& path, const nlohmann::json& value);
    const std::filesystem::path& file() const { return file_; }

    // A new child key: 8 characters of the time in milliseconds and 12 random ones, from an
    // alphabet in ASCII order, so that keys made later sort later (also within one millisecond).
    static std::string generateKey(int64_t milliseconds);

private:
    struct Store;
    std::string open();
    std::mutex mutex_;
    std::filesystem::path file_;
    std::unique_ptr<Store> store_;
};

// A location in the database tree.
class DatabaseReference {
public:
    DatabaseReference(RealtimeDatabase* database, std::string path) : database_(database), path_(std::move(path)) {}
    // A reference to `path` (slash-separated) below this one.
    DatabaseReference child(const std::string& path) const;
    // A child under a newly generated key (nothing is written yet).
    DatabaseReference childByAutoId() const;
    // The last component of the path (empty at the root).
    std::string key() const;
    const std::string& path() const { return path_; }
    // Writes the value; the completion, when given, gets the error text (empty on success) on the
    // main queue.
    void setValue(const nlohmann::json& value, std::function<void(const std::string& error)> completion = {}) const;

private:
    RealtimeDatabase* database_;
    std::string path_;
};

}  // namespace kit
