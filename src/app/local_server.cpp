/*
 * Decides whether a server name points at this machine. TLocalNames starts from the interface
 * addresses, the loopback names and the upper-case host name. Check answers from that set alone,
 * and IsLocal asks the resolver only when Check cannot tell. AcceptResolved adds a name that
 * resolves to a local or loopback address, so the next check of that name needs no lookup.
 */
#include "app/local_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "base/text_utils.h"

namespace marlo {

namespace {

std::string DottedText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    // On failure this gives an empty text, which the callers skip.
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
    return text;
}

bool IsLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0 && IsDottedIPv4(dotted); }

}  // namespace

std::vector<std::string> ResolveIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // An empty name never reaches getaddrinfo. A failed lookup gives an empty list, and nothing is
    // allocated to free.
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
        std::string text = DottedText(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
        // Repeated addresses are dropped, and the first order is kept.
        if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(std::move(text));
    }
    ::freeaddrinfo(list);
    return addresses;
}

std::vector<std::string> MachineIPv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        std::string text = DottedText(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        if (!text.empty()) addresses.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string MachineHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so the name is terminated
    // even if it is cut.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool IsDottedIPv4(std::string_view text) {
    int parts = 0;
    size_t pos = 0;
    while (true) {
        size_t digits = 0;
        int value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++digits;
            value = value * 10 + (text[pos] - '0');
            if (value > 255) return false;
            ++pos;
        }
        if (digits == 0) return false;
        ++parts;
        if (pos == text.size()) return parts == 4;
        // A fifth part, a trailing dot or two dots in a row all fail; for the dots, the next part
        // has no digits.
        if (text[pos] != '.' || parts == 4) return false;
        ++pos;
    }
}

TLocalNames::TLocalNames(ResolveIPv4Function resolve) : resolve_(std::move(resolve)) {
    for (const std::string& address : MachineIPv4Addresses()) names_.insert(address);
    // Addresses are stored as they are, and the host name in upper case, to match the key Check
    // builds.
    names_.insert("127.0.0.1");
    names_.insert("LOCALHOST");
    const std::string host = UpperCase1250(MachineHostName());
    if (!host.empty()) names_.insert(host);
}

TLocalNames::TLocalNames(const std::vector<std::string>& names, ResolveIPv4Function resolve) : resolve_(std::move(resolve)) {
    // Given names are trimmed and upper-cased here so that they compare with Check's key.
    for (const std::string& name : names) names_.insert(UpperCase1250(Trim(name)));
}

TLocalNames::TAnswer TLocalNames::Check(std::string_view serverText, std::string* key) const {
    std::string name = UpperCase1250(Trim(serverText));
    TAnswer answer = TAnswer::NeedsLookup;
    // The list is searched before the dotted test, so a listed address is local and only an
    // unlisted one is not.
    if (name.empty())
        answer = TAnswer::NotLocal;
    else if (names_.count(name) != 0)
        answer = TAnswer::Local;
    else if (IsDottedIPv4(name))
        answer = TAnswer::NotLocal;
    // The key is filled for every answer, not only for NeedsLookup.
    if (key != nullptr) *key = std::move(name);
    return answer;
}

bool TLocalNames::AcceptResolved(const std::string& key, const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        // A name of this machine may map to a loopback address other than 127.0.0.1 (Debian gives the
        // host name 127.0.1.1), which no interface lists.
        if (names_.count(address) != 0 || IsLoopback(address)) {
            // The name joins only on success, so a name that is not local is looked up again each
            // time.
            names_.insert(key);
            return true;
        }
    }
    return false;
}

bool TLocalNames::IsLocal(std::string_view serverText) {
    std::string key;
    switch (Check(serverText, &key)) {
        case TAnswer::Local:
            return true;
        case TAnswer::NotLocal:
            return false;
        case TAnswer::NeedsLookup:
            break;
    }
    // Without a resolver, a name that needs a lookup is not local.
    return resolve_ && AcceptResolved(key, resolve_(key));
}

}  // namespace marlo
