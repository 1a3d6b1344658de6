#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// The IPv4 addresses a name resolves to, as dotted text; empty when it does not resolve. May take as
// long as the name service needs; safe to call from any thread.
using ResolveIPv4Function = std::function<std::vector<std::string>(const std::string& name)>;

// The platform's name service (getaddrinfo, IPv4 only).
std::vector<std::string> ResolveIPv4(const std::string& name);
// Every IPv4 address of this machine's network interfaces.
std::vector<std::string> MachineIPv4Addresses();
// This machine's host name.
std::string MachineHostName();

// Four decimal parts from 0 to 255 separated by dots, nothing else.
bool IsDottedIPv4(std::string_view text);

// Decides whether a server name names this machine. Holds the sorted list of local names, compared
// without regard to case: this machine's IPv4 addresses, "127.0.0.1", "LOCALHOST" and the host name;
// a name found to resolve to one of them joins the list.
class TLocalNames {
public:
    enum class TAnswer { Local, NotLocal, NeedsLookup };

    // The names of this machine.
    explicit TLocalNames(ResolveIPv4Function resolve = ResolveIPv4);
    // A given list (for tests and for other machines' rules).
    TLocalNames(const std::vector<std::string>& names, ResolveIPv4Function resolve);

    // Everything that needs no name service: a blank text is not local, a listed name is, a dotted
    // IPv4 address that is not listed is not; any other name needs a lookup. `key` receives the
    // name as the list holds it (blanks removed at both ends, upper case).
    TAnswer Check(std::string_view serverText, std::string* key = nullptr) const;
    // Takes the answer of a lookup for `key`: true when one of the addresses is this machine's (a
    // loopback address counts too), and then the name joins the list. A failed lookup (no
    // addresses) is not remembered.
    bool AcceptResolved(const std::string& key, const std::vector<std::string>& addresses);
    // The whole rule, resolving the name when needed; blocks while the name service works.
    bool IsLocal(std::string_view serverText);

    const ResolveIPv4Function& Resolver() const { return resolve_; }
    std::vector<std::string> Names() const { return {names_.begin(), names_.end()}; }

private:
    std::set<std::string> names_;
    ResolveIPv4Function resolve_;
};

}  // namespace marlo
