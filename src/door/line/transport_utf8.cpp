// A caller whose terminal takes UTF-8 through a BBS that converts from UTF-8 (ENiGMA's
// entries with encoding utf8, chosen for its UTF-8 callers): the encoder's code page 437
// glyphs go out as their UTF-8 characters, so that the suits (bytes 3 to 6) and the other
// glyphs below 32 are shown as glyphs, not passed on as controls that show nothing and
// shift the rest of the line. ANSI sequences and the controls CR, LF, BS and BEL pass as
// they are; so does everything from the caller.
#include "transports.h"

#include "cp437.h"

#include <memory>
#include <string>

namespace {

constexpr uint8_t ESC = 0x1B;
// Longer than any sequence the encoder sends: past this a "sequence" is garbage and the
// bytes after it are glyphs again.
constexpr std::size_t SEQUENCE_LIMIT = 64;

class Utf8Line final : public KitTransport {
  public:
    explicit Utf8Line(KitTransport* line) : line_(line) {}

    const char* name() const override { return line_->name(); }

    bool write(const uint8_t* data, std::size_t size) override {
        out_.clear();
        for (std::size_t i = 0; i < size; ++i)
            put(data[i]);
        return line_->write(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
    }
    bool wait_input(int64_t timeout_ms) override { return line_->wait_input(timeout_ms); }
    bool read_keys(std::vector<KitKey>& keys) override { return line_->read_keys(keys); }
    bool carrier() override { return line_->carrier(); }
    void hangup() override { line_->hangup(); }
    void restore() override { line_->restore(); }
    void suspend() override { line_->suspend(); }
    void resume() override { line_->resume(); }

  private:
    void put(uint8_t byte) {
        if (in_sequence_) {
            const bool printable = byte >= 0x20 && byte < 0x7F;
            if (printable && ++length_ <= SEQUENCE_LIMIT) {
                out_.push_back(static_cast<char>(byte));
                if (!in_csi_ && byte == '[')
                    in_csi_ = true;
                else if ((!in_csi_ && (byte < 0x20 || byte > 0x2F)) || (in_csi_ && byte >= 0x40))
                    in_sequence_ = in_csi_ = false;
                return;
            }
            in_sequence_ = in_csi_ = false; // cut short: the byte stands on its own
        }
        switch (byte) {
        case ESC:
            in_sequence_ = true;
            length_ = 0;
            out_.push_back(static_cast<char>(byte));
            return;
        case '\r':
        case '\n':
        case '\b':
        case '\a':
            out_.push_back(static_cast<char>(byte));
            return;
        default: {
            char utf8[4];
            out_.append(utf8, kit_cp437_to_utf8(byte, utf8));
        }
        }
    }

    std::unique_ptr<KitTransport> line_;
    std::string out_;
    bool in_sequence_ = false;
    bool in_csi_ = false;
    std::size_t length_ = 0;
};

} // namespace

KitTransport* kit_open_utf8_line(KitTransport* line) {
    return line == nullptr ? nullptr : new Utf8Line(line);
}
