/*
 * Writes a file whole through a ReplacementFile: the content goes into the new file, and commit is
 * called only when every write succeeded. The stream form places a 64 KiB buffer between the
 * writer's ostream and the file, so the file is written in large pieces and the first write error
 * is kept for the caller.
 */
#include "platform/atomic_write.h"

#include <array>
#include <streambuf>

namespace ambertide::platform {

namespace {

// Hands the stream's bytes to the new file in large pieces and keeps the first
// error, which the stream itself cannot carry.
class ReplacementBuffer final : public std::streambuf {
 public:
  // The put area is the whole buffer, so overflow is reached only when it is full.
  explicit ReplacementBuffer(ReplacementFile& file) : file_(file) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  util::Status error() const { return error_; }

 protected:
  // Drains the full buffer, then stores the character that did not fit. A failed drain returns
  // eof, which marks the stream as failed.
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  // After a write has failed, nothing more is written and each later drain fails. The put area is
  // reset even after a failure, so the stream always has room to write into.
  bool drain() {
    if (!error_) return false;
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    error_ = file_.write(pending);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_.has_value();
  }

  ReplacementFile& file_;
  std::array<char, 64 * 1024> buffer_{};
  util::Status error_;
};

}  // namespace

util::Status write_file_atomically(const std::filesystem::path& target, std::string_view content,
                                   FileAccess access) {
  auto file = create_replacement_file(target, access);
  if (!file) return util::fail(std::move(file.error()));
  // commit is reached only after the whole content was written.
  if (auto written = (*file)->write(content); !written) return written;
  return (*file)->commit();
}

util::Status write_file_atomically(const std::filesystem::path& target, const ContentWriter& write,
                                   FileAccess access) {
  auto file = create_replacement_file(target, access);
  if (!file) return util::fail(std::move(file.error()));
  ReplacementBuffer buffer(**file);
  std::ostream out(&buffer);
  if (auto written = write(out); !written) return written;
  // flush calls sync, which writes the last partly filled buffer.
  out.flush();
  // The buffer's error carries the file's own text and is checked first; the stream state only
  // tells that something failed.
  if (auto drained = buffer.error(); !drained) return drained;
  // Catches a stream failure that the buffer did not see.
  if (!out) return util::fail("the file could not be written");
  return (*file)->commit();
}

}  // namespace ambertide::platform
