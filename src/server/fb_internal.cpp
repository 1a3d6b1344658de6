/*
 * Turns a failed client-library status into FbError, reads XPB builder buffers with status checks,
 * and brings server message text to UTF-8. Status::Check builds the error from the wrapper's codes
 * and text before resetting it. The Xpb readers check the caller's status after each builder call,
 * so a failure throws at once.
 */
#include "server/fb_internal.h"

#include <algorithm>
#include <vector>

#include "base/text_utils.h"
#include "base/windows1250.h"

namespace marlo::fbdetail {

FbError Status::ToError() {
    std::vector<long> codes;
    const intptr_t* v = wrapper_.getErrors();
    // The status vector is a list of (argument kind, value) pairs; only isc_arg_cstring has two values.
    while (v && *v != isc_arg_end) {
        const intptr_t kind = v[0];
        if (kind == isc_arg_gds) codes.push_back(static_cast<long>(v[1]));
        v += (kind == isc_arg_cstring) ? 3 : 2;
    }
    std::vector<char> buffer(4096);
    unsigned length = client_.Util()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), &wrapper_);
    // The reported length is clamped to the buffer, so the string never reads past the 4096 bytes.
    std::string text(buffer.data(), std::min<size_t>(length, buffer.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
    if (text.empty()) text = "Firebird error";
    return FbError(MessageTextToUtf8(text), std::move(codes));
}

void Status::Check() {
    if (Failed()) {
        // The error is built before Clear, because Clear resets the wrapper and its codes and text
        // would be lost.
        FbError error = ToError();
        Clear();
        throw error;
    }
}

Xpb::Xpb(const FbClient& client, unsigned kind) {
    Status status(client);
    builder_ = client.Util()->getXpbBuilder(status.get(), kind, nullptr, 0);
    status.Check();
}

const unsigned char* Xpb::Buffer(Status& status) {
    const unsigned char* buffer = builder_->getBuffer(status.get());
    status.Check();
    return buffer;
}

unsigned Xpb::Length(Status& status) {
    unsigned length = builder_->getBufferLength(status.get());
    status.Check();
    return length;
}

std::string MessageTextToUtf8(const std::string& text) {
    size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size()) {
        // One invalid sequence anywhere sends the whole text through Windows1250::ToUtf8. An empty
        // text is returned unchanged.
        if (!NextUtf8CodePoint(text, pos, cp)) return Windows1250::ToUtf8(text);
    }
    return text;
}

}  // namespace marlo::fbdetail
