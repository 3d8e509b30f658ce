/*
 * Passes a call's bytes through unchanged both ways; it keeps no state, so the stream may be cut
 * into pieces anywhere.
 */
#include "host/call_codec.h"

namespace host {

namespace {

class PlainCodec : public CallCodec {
  public:
    void encode(const uint8_t* data, size_t n, std::string& wire) override {
        wire.append(reinterpret_cast<const char*>(data), n);
    }
    // Always 0, as a break has no form in raw bytes.
    int decode(const uint8_t* data, size_t n, std::string& out, std::string&) override {
        out.append(reinterpret_cast<const char*>(data), n);
        return 0;
    }
};

}  // namespace

std::unique_ptr<CallCodec> plain_codec() {
    return std::make_unique<PlainCodec>();
}

}  // namespace host
