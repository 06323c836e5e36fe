#include "core/clean_text.hpp"

#include <cstring>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace corvane {

namespace {

using Byte = unsigned char;
using Kind = DecodedScalar::Kind;

constexpr bool is_plain_ascii(Byte byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\t'; }

}  // namespace

void TextCleaner::take(std::string_view scalar, char32_t value, std::string& out) {
  after_cr_ = false;
  if (!is_removed_control(value)) out.append(scalar);
}

void TextCleaner::feed(std::string_view piece, std::string& out) {
  // First the character the previous piece cut off, one byte at a time (at most three more).
  while (pending_size_ != 0 && !piece.empty()) {
    pending_[pending_size_++] = piece.front();
    const std::string_view held(pending_.data(), pending_size_);
    const DecodedScalar scalar = decode_utf8_scalar(held);
    if (scalar.kind == Kind::Truncated) {
      piece.remove_prefix(1);
      continue;
    }
    if (scalar.kind == Kind::Valid) {
      piece.remove_prefix(1);
      pending_size_ = 0;
      take(held, scalar.value, out);
      break;
    }
    // The byte just added broke the sequence: what was held is one maximal subpart, and the
    // new byte starts afresh below.
    pending_size_ = 0;
    after_cr_ = false;
    append_utf8(out, kReplacementCharacter);
  }

  const auto* p = reinterpret_cast<const Byte*>(piece.data());
  const Byte* const end = p + piece.size();
  const Byte* run = p;  // the start of bytes that go out as they are
  auto flush = [&](const Byte* upto) {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while (p < end) {
    const Byte byte = *p;
    if (is_plain_ascii(byte)) {
      after_cr_ = false;
      ++p;
      continue;
    }
    if (byte == '\n') {
      if (after_cr_) {
        // The LF of a CR LF pair whose CR already gave the line feed.
        flush(p);
        run = p + 1;
      }
      after_cr_ = false;
      ++p;
      continue;
    }
    if (byte < 0x80) {  // CR, DEL and the other C0 controls
      flush(p);
      after_cr_ = byte == '\r';
      if (after_cr_) out.push_back('\n');
      run = ++p;
      continue;
    }
    const DecodedScalar scalar = utf8_detail::decode_at(p, end);
    if (scalar.kind == Kind::Valid) {
      after_cr_ = false;
      if (is_removed_control(scalar.value)) {
        flush(p);
        run = p + scalar.length;
      }
      p += scalar.length;
      continue;
    }
    flush(p);
    if (scalar.kind == Kind::Truncated) {
      // Fewer than four bytes are left, or the sequence would not be truncated.
      pending_size_ = static_cast<std::size_t>(end - p);
      std::memcpy(pending_.data(), p, pending_size_);
      run = p = end;
      break;
    }
    after_cr_ = false;
    append_utf8(out, kReplacementCharacter);
    p += scalar.length;
    run = p;
  }
  flush(p);
}

void TextCleaner::finish(std::string& out) {
  after_cr_ = false;
  if (pending_size_ == 0) return;
  pending_size_ = 0;
  append_utf8(out, kReplacementCharacter);
}

std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  TextCleaner cleaner;
  cleaner.feed(text, out);
  cleaner.finish(out);
  return out;
}

bool has_line_break(std::string_view clean) { return clean.find('\n') != std::string_view::npos; }

}  // namespace corvane
