#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace marlo {

// The one error type of the Firebird access layer. It carries the GDS status codes of a failed call
// (first code e.g. 335544344 "file does not exist" or 335544472 "login rejected") and the server's
// message text in UTF-8. Errors raised by the layer itself (library missing, not attached, unknown
// column ...) carry no status code, or the code the raiser chose (the script executor uses -1).
class FbError : public std::runtime_error {
public:
    explicit FbError(const std::string& message, std::vector<long> codes = {});
    FbError(long code, const std::string& message);

    // The first GDS code of the status vector; 0 when the error has none.
    long Code() const { return codes_.empty() ? 0 : codes_.front(); }
    // Every GDS code of the status vector, in order.
    const std::vector<long>& Codes() const { return codes_; }
    bool HasCode(long code) const;
    // The formatted message text (the same as what()).
    std::string Message() const { return what(); }

private:
    std::vector<long> codes_;
};

// Status codes the system relies on.
inline constexpr long kFbErrorIoError = 335544344;        // isc_io_error: database file cannot be opened
inline constexpr long kFbErrorLoginRejected = 335544472;  // isc_login: user name or password rejected

}  // namespace marlo
