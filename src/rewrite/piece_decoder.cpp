#include "rewrite/piece_decoder.hpp"

#include <cstring>

#include "core/utf8.hpp"

namespace corvane {

void PieceDecoder::decode(std::string_view piece, std::string& out) {
  // First finish the sequence the previous piece cut off, one byte at a time (at most three).
  while (pending_size_ != 0 && !piece.empty()) {
    pending_[pending_size_++] = piece.front();
    const std::string_view held(pending_.data(), pending_size_);
    const DecodedScalar scalar = decode_utf8_scalar(held);
    if (scalar.kind == DecodedScalar::Kind::Valid) {
      out.append(held);
      pending_size_ = 0;
      piece.remove_prefix(1);
      break;
    }
    if (scalar.kind == DecodedScalar::Kind::Truncated) {
      piece.remove_prefix(1);
      continue;
    }
    // The byte just added broke the sequence: the kept-back bytes are one maximal subpart,
    // and the new byte starts afresh below.
    out.append(kReplacementUtf8);
    pending_size_ = 0;
  }

  while (!piece.empty()) {
    const std::size_t valid = valid_utf8_prefix(piece);
    out.append(piece.data(), valid);
    piece.remove_prefix(valid);
    if (piece.empty()) break;
    const DecodedScalar stop = decode_utf8_scalar(piece);
    if (stop.kind == DecodedScalar::Kind::Truncated) {
      std::memcpy(pending_.data(), piece.data(), piece.size());
      pending_size_ = piece.size();
      break;
    }
    out.append(kReplacementUtf8);
    piece.remove_prefix(stop.length);
  }
}

void PieceDecoder::finish(std::string& out) {
  if (pending_size_ == 0) return;
  out.append(kReplacementUtf8);
  pending_size_ = 0;
}

}  // namespace corvane
