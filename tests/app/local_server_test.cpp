/*
 * Tests how the program decides whether a server name means this machine. It checks the dotted
 * IPv4 forms that IsDottedIPv4 accepts, then TLocalNames against the real host, then TLocalNames
 * with an injected resolver that counts its calls. The counted test shows the caching rule: a name
 * that resolves to a local address is remembered after one lookup, a name that resolves to nothing
 * is looked up again on every query, and a dotted address never reaches the resolver.
 */
#include "app/local_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace marlo {
namespace {

// Flips the case of every ASCII letter, so the host-name case proves the match ignores case; the
// cast to unsigned char keeps std::isupper defined for bytes above 127.
std::string SwapCase(std::string text) {
    for (char& c : text) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    return text;
}

// rfind at position 0 is a prefix test, so the first address outside 127.x is returned; on a
// machine with only loopback the result is empty and the caller drops that case.
std::string OwnAddressOtherThanLoopback() {
    for (const std::string& address : MachineIPv4Addresses())
        if (address.rfind("127.", 0) != 0) return address;
    return {};
}

// Leading zeros are accepted, but there must be exactly four parts, each 0–255, with no spaces,
// signs or empty parts.
TEST(IsDottedIPv4, Forms) {
    for (const char* yes : {"127.0.0.1", "10.1.2.3", "255.255.255.255", "0.0.0.0", "010.001.0002.3"})
        EXPECT_TRUE(IsDottedIPv4(yes)) << yes;
    for (const char* no : {"", "10.1.2", "10.1.2.256", "10.1.2.3.4", "10..2.3", "10.1.2.", "a.b.c.d", "srv4", " 10.1.2.3", "1.2.3.-4"})
        EXPECT_FALSE(IsDottedIPv4(no)) << no;
}

// The real machine: its names, as the panels build them.
TEST(LocalNames, ThisMachine) {
    TLocalNames names;
    const std::string host = MachineHostName();
    ASSERT_FALSE(host.empty());
    struct Case {
        std::string server;
        bool local;
    };
    std::vector<Case> cases = {
        {"localhost", true},
        {"  LocalHost ", true},
        {"127.0.0.1", true},
        {SwapCase(host), true},
        {"", false},
        {"   ", false},
        {"192.0.2.44", false},  // a dotted address that is not ours is never resolved
    };
    const std::string own = OwnAddressOtherThanLoopback();
    if (!own.empty()) cases.push_back({own, true});
    for (const Case& c : cases) EXPECT_EQ(names.IsLocal(c.server), c.local) << "'" << c.server << "'";
    // The system resolver itself answers for a name it knows.
    const std::vector<std::string> addresses = ResolveIPv4("localhost");
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

// Names that need the name service: a resolved local name is remembered, a failure is not.
TEST(LocalNames, ResolvedNamesJoinTheList) {
    std::map<std::string, int> calls;
    const std::map<std::string, std::vector<std::string>> zone = {
        {"SERWER-LOKALNY", {"10.0.0.5"}},
        {"ALIAS", {"192.0.2.9", "127.0.1.1"}},  // a loopback address of this machine
        {"INNY-SERWER", {"10.0.0.99"}},
    };
    // The counts are keyed by upper-case names, so names reach the resolver upper-cased; the list
    // mixes addresses and names.
    TLocalNames names({"10.0.0.5", "127.0.0.1", "LOCALHOST", "HOST"}, [&](const std::string& name) {
        ++calls[name];
        auto found = zone.find(name);
        return found == zone.end() ? std::vector<std::string>{} : found->second;
    });

    // The first Check on a new name reports NeedsLookup; IsLocal then resolves it, and the
    // mixed-case repeat does not call the resolver again (count 1).
    EXPECT_EQ(names.Check("serwer-lokalny"), TLocalNames::TAnswer::NeedsLookup);
    EXPECT_TRUE(names.IsLocal("serwer-lokalny"));
    EXPECT_TRUE(names.IsLocal("Serwer-Lokalny"));
    EXPECT_EQ(calls["SERWER-LOKALNY"], 1);
    EXPECT_EQ(names.Check("SERWER-LOKALNY"), TLocalNames::TAnswer::Local);

    EXPECT_TRUE(names.IsLocal("alias"));
    EXPECT_FALSE(names.IsLocal("inny-serwer"));
    EXPECT_FALSE(names.IsLocal("nieznany"));
    EXPECT_FALSE(names.IsLocal("nieznany"));
    // NIEZNANY resolves to nothing and is not remembered, so each of the two queries calls the
    // resolver.
    EXPECT_EQ(calls["NIEZNANY"], 2);
    EXPECT_EQ(calls["INNY-SERWER"], 1);
    EXPECT_FALSE(names.IsLocal("10.0.0.99"));
    EXPECT_EQ(calls.count("10.0.0.99"), 0u);
}

}  // namespace
}  // namespace marlo
