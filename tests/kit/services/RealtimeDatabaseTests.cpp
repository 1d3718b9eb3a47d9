#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ProcessesAtOnce.h"
#include "TestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/services/RealtimeDatabase.h"

using nlohmann::json;

class RealtimeDatabaseTest : public ::testing::Test {
protected:
    testing_support::AppEnvironment env;
    kit::RealtimeDatabase& db() { return kit::RealtimeDatabase::database(); }
};

TEST_F(RealtimeDatabaseTest, ValuesWrittenOneByOneBuildATreeAndNullsStoreNothing) {
    auto record = db().reference().child("delete").childByAutoId();
    record.child("userId").setValue("001.abc");
    record.child("firstName").setValue(nullptr);
    record.child("lastName").setValue("Rossi");
    record.child("email").setValue(nullptr);
    EXPECT_EQ(db().value("delete/" + record.key()), (json{{"userId", "001.abc"}, {"lastName", "Rossi"}}));
    EXPECT_EQ(record.path(), "delete/" + record.key());
    EXPECT_EQ(record.key().size(), 20u);

    // Setting null removes a subtree; setting an object replaces what was there.
    record.child("lastName").setValue(nullptr);
    EXPECT_EQ(db().value(record.path()), (json{{"userId", "001.abc"}}));
    record.setValue(json{{"a", 1}, {"b", {{"c", true}}}});
    EXPECT_EQ(db().value(record.path()), (json{{"a", 1}, {"b", {{"c", true}}}}));
    EXPECT_EQ(db().value("nothing/here"), nullptr);
    // Under a leaf: the leaf gives way to the object.
    record.child("a/x").setValue(2);
    EXPECT_EQ(db().value(record.path() + "/a"), (json{{"x", 2}}));
    // The file lives in the home folder's Services folder and survives a new instance.
    kit::RealtimeDatabase again(db().file());
    EXPECT_EQ(again.value(record.path() + "/b/c"), true);
    EXPECT_EQ(db().file(), kit::AppHome::path() / "Services" / "realtime-database.sqlite");
}

TEST_F(RealtimeDatabaseTest, GeneratedKeysSortInTimeOrderAndDiffer) {
    std::vector<std::string> keys;
    for (int64_t ms : {1000, 1000, 1000, 1001, 5000000, 5000000})
        keys.push_back(kit::RealtimeDatabase::generateKey(ms));
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << i;
    auto a = db().reference("delete").childByAutoId().key();
    auto b = db().reference("delete").childByAutoId().key();
    EXPECT_NE(a, b);
}

// Programs started together, forked from one that has made a key already, make different keys
// within one millisecond: the random part is drawn afresh, not from a generator they all inherit.
TEST_F(RealtimeDatabaseTest, KeysOfProcessesStartedAtOnceDiffer) {
    kit::RealtimeDatabase::generateKey(1000);
    auto keys = testing_support::resultsOfProcessesStartedAtOnce(8, [] { return kit::RealtimeDatabase::generateKey(2000); });
    ASSERT_EQ(keys.size(), 8u);
    for (const auto& key : keys) EXPECT_EQ(key.size(), 20u) << "'" << key << "'";
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

TEST_F(RealtimeDatabaseTest, ADamagedFileIsSetAsideAndTheRequestFailsCleanly) {
    auto file = kit::AppHome::path() / "Services" / "realtime-database.sqlite";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << std::string(4096, 'x');
    kit::ConsoleCapture console;
    std::string error = "not called";
    db().reference("delete/k/userId").setValue("u", [&](const std::string& e) { error = e; });
    kit::DispatchQueue::drainAll();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    ASSERT_FALSE(console.lines().empty());
    EXPECT_NE(console.lines()[0].find("is damaged"), std::string::npos) << console.lines()[0];
    EXPECT_FALSE(std::filesystem::exists(file));  // set aside
    // The next request starts a new store.
    db().reference("delete/k/userId").setValue("u");
    EXPECT_EQ(db().value("delete/k/userId"), "u");
}

TEST_F(RealtimeDatabaseTest, KeysTheHostedDatabaseRefusesAreRejected) {
    kit::ConsoleCapture console;
    db().reference("a.b").setValue(1);
    EXPECT_EQ(db().value(""), nullptr);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("invalid key"), std::string::npos);
}
