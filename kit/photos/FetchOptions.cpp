/*
 * Compiles a predicate format string once into a tree of closures, so evaluating an asset only
 * calls nested lambdas over numeric key values. Parser reads the text by recursive descent from
 * one position, and each grammar level builds its Test from the levels below it. OR binds loosest,
 * then AND, then NOT and parentheses, then a single comparison, so "a OR b AND c" means a OR (b
 * AND c). Placeholders take `args_` in order. Any parse error, leftover text or mismatch in
 * argument count ends in kit::fatal instead of returning an error value.
 */
#include "kit/photos/FetchOptions.h"

#include <cctype>
#include <cstdlib>

#include "kit/foundation/Fatal.h"
#include "kit/photos/Asset.h"

namespace kit {
namespace {

using Value = std::function<double(const Asset&)>;
using Test = std::function<bool(const Asset&)>;

// Turns a key into the number that gets compared: favorite becomes 1 or 0, and an asset without a
// creation date reads as 0. Unknown keys also give 0, but operand() rejects them through knownKey
// before any test is built.
double keyValue(const Asset& a, const std::string& key) {
    if (key == "mediaType") return static_cast<int>(a.mediaType);
    if (key == "mediaSubtypes") return a.mediaSubtypes;
    if (key == "favorite" || key == "isFavorite") return a.isFavorite ? 1 : 0;
    if (key == "pixelWidth") return a.pixelWidth;
    if (key == "pixelHeight") return a.pixelHeight;
    if (key == "creationDate") return a.creationDate ? a.creationDate->secondsSince1970 : 0;
    return 0;
}

bool knownKey(const std::string& key) {
    return key == "mediaType" || key == "mediaSubtypes" || key == "favorite" || key == "isFavorite" ||
           key == "pixelWidth" || key == "pixelHeight" || key == "creationDate";
}

class Parser {
public:
    Parser(const std::string& text, const std::vector<double>& args) : s_(text), args_(args) {}

    Test parse() {
        Test t = orExpr();
        skipSpace();
        if (pos_ != s_.size()) fail("unexpected text");
        if (nextArg_ != args_.size()) fail("more arguments than placeholders");
        return t;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        kit::fatal("Unable to parse the fetch predicate \"" + s_ + "\": " + why);
    }
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // Matches `w` case-insensitively at the next non-space position and consumes it, so `w` must
    // be given in upper case. For alphabetic words, a letter or digit right after the match makes
    // it fail, so "ORDER" is not read as OR.
    bool word(const char* w) {
        skipSpace();
        size_t n = std::char_traits<char>::length(w);
        if (s_.size() - pos_ < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != w[i]) return false;
        if (std::isalpha(static_cast<unsigned char>(w[0])) && pos_ + n < s_.size() &&
            std::isalnum(static_cast<unsigned char>(s_[pos_ + n])))
            return false;
        pos_ += n;
        return true;
    }
    Test orExpr() {
        Test left = andExpr();
        while (word("OR") || word("||")) {
            Test right = andExpr();
            left = [left, right](const Asset& a) { return left(a) || right(a); };
        }
        return left;
    }
    Test andExpr() {
        Test left = notExpr();
        while (word("AND") || word("&&")) {
            Test right = notExpr();
            left = [left, right](const Asset& a) { return left(a) && right(a); };
        }
        return left;
    }
    Test notExpr() {
        // A '!' directly followed by '=' is the != operator and is not taken as negation.
        // Negations nest, so "NOT NOT x" evaluates as x.
        if (word("NOT") || (peek() == '!' && peekAt(1) != '=' && word("!"))) {
            Test inner = notExpr();
            return [inner](const Asset& a) { return !inner(a); };
        }
        if (word("(")) {
            Test inner = orExpr();
            if (!word(")")) fail("missing )");
            return inner;
        }
        return comparison();
    }
    char peek() {
        skipSpace();
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }
    char peekAt(size_t k) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }
    Value operand() {
        skipSpace();
        if (pos_ >= s_.size()) fail("missing operand");
        char c = s_[pos_];
        // A placeholder skips the '%' and exactly one following character, whichever it is, and
        // takes the next argument. Its value is fixed when the predicate is built.
        if (c == '%') {
            pos_ += 2;
            if (nextArg_ >= args_.size()) fail("fewer arguments than placeholders");
            double v = args_[nextArg_++];
            return [v](const Asset&) { return v; };
        }
        // strtod reads the longest number it can, for example "-2.5e3", and pos_ then moves to the
        // end of that number.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
            char* end = nullptr;
            double v = std::strtod(s_.c_str() + pos_, &end);
            pos_ = static_cast<size_t>(end - s_.c_str());
            return [v](const Asset&) { return v; };
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
            std::string key = s_.substr(start, pos_ - start);
            if (!knownKey(key)) fail("unknown key " + key);
            return [key](const Asset& a) { return keyValue(a, key); };
        }
        fail("unexpected character");
    }
    Test comparison() {
        Value left = operand();
        std::string op;
        // Two-character operators are tried before their one-character prefixes; otherwise "<="
        // would be read as "<" followed by an operand starting with '='.
        for (const char* candidate : {"==", "!=", "<>", "<=", ">=", "=", "<", ">"})
            if (word(candidate)) {
                op = candidate;
                break;
            }
        if (op.empty()) fail("missing comparison");
        Value right = operand();
        if (op == "==" || op == "=") return [left, right](const Asset& a) { return left(a) == right(a); };
        if (op == "!=" || op == "<>") return [left, right](const Asset& a) { return left(a) != right(a); };
        if (op == "<=") return [left, right](const Asset& a) { return left(a) <= right(a); };
        if (op == ">=") return [left, right](const Asset& a) { return left(a) >= right(a); };
        if (op == "<") return [left, right](const Asset& a) { return left(a) < right(a); };
        return [left, right](const Asset& a) { return left(a) > right(a); };
    }

    std::string s_;
    // Held by reference, which works because the parser only lives inside Predicate::format, whose
    // argument vector outlives it. Every lambda copies the values it uses.
    const std::vector<double>& args_;
    size_t pos_ = 0;
    size_t nextArg_ = 0;
};

}  // namespace

Predicate Predicate::format(const std::string& format, const std::vector<double>& arguments) {
    Predicate p;
    p.format_ = format;
    p.test_ = std::make_shared<const Test>(Parser(format, arguments).parse());
    return p;
}

// A default-constructed Predicate has no test and accepts every asset.
bool Predicate::evaluate(const Asset& asset) const { return !test_ || (*test_)(asset); }

}  // namespace kit
