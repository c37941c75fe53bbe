/*
 * Decodes the scalars, offsets, fields and vectors of a FlatBuffers buffer. The multi-byte reads
 * put their value together byte by byte; follow() and the vtable lookup in field() build on them,
 * and the typed field and vector reads build on those two. The first read that fails ends the
 * chain, and its error is passed up unchanged. An absent field is a success: it gives nullopt, the
 * caller's default or an empty vector.
 */
#include "core/model/flatbuffer.h"

#include <cstring>
#include <limits>

namespace lumeto {

CoreError fb_read_past_end() { return core_error(CoreErrorKind::internal, "tflite: read past end"); }

Result<uint8_t> FbReader::u8(size_t pos) const {
  if (!inside(pos, 1)) return fb_read_past_end();
  return b_[pos];
}

Result<uint16_t> FbReader::u16(size_t pos) const {
  if (!inside(pos, 2)) return fb_read_past_end();
  return static_cast<uint16_t>(b_[pos] | (b_[pos + 1] << 8));
}

Result<uint32_t> FbReader::u32(size_t pos) const {
  if (!inside(pos, 4)) return fb_read_past_end();
  return static_cast<uint32_t>(b_[pos]) | (static_cast<uint32_t>(b_[pos + 1]) << 8) |
         (static_cast<uint32_t>(b_[pos + 2]) << 16) | (static_cast<uint32_t>(b_[pos + 3]) << 24);
}

Result<int32_t> FbReader::i32(size_t pos) const {
  auto v = u32(pos);
  if (!v) return v.error();
  int32_t s;
  const uint32_t u = *v;
  // Keeps the bits as they are, so 0xFFFFFFFC becomes -4; field() then looks for the vtable 4
  // bytes after the table.
  std::memcpy(&s, &u, 4);
  return s;
}

Result<size_t> FbReader::follow(size_t pos) const {
  auto off = u32(pos);
  if (!off) return off.error();
  // pos is inside the buffer, so pos + off cannot overflow size_t on a 64-bit host.
  const size_t to = pos + *off;
  if (to >= b_.size()) return fb_read_past_end();
  return to;
}

Result<std::optional<size_t>> FbReader::field(size_t table, unsigned index) const {
  auto soff = i32(table);
  if (!soff) return soff.error();
  // Worked out in signed 64 bits, so a vtable placed before byte 0 shows as a negative number
  // instead of wrapping.
  const int64_t vt = static_cast<int64_t>(table) - *soff;
  if (vt < 0 || static_cast<uint64_t>(vt) >= b_.size()) return fb_read_past_end();
  const auto vtable = static_cast<size_t>(vt);
  auto len = u16(vtable);
  if (!len) return len.error();
  // Index 2 needs 10 bytes: a 4-byte header, then the entries at 4, 6 and 8.
  if (*len < 2 * index + 6) return std::optional<size_t>{};
  auto entry = u16(vtable + 4 + 2 * size_t(index));
  if (!entry) return entry.error();
  if (*entry == 0) return std::optional<size_t>{};
  // This position is not checked here; the read that uses it does that.
  return std::optional<size_t>{table + *entry};
}

Result<std::optional<size_t>> FbReader::ref_field(size_t table, unsigned index) const {
  auto f = field(table, index);
  if (!f) return f.error();
  if (!*f) return std::optional<size_t>{};
  auto to = follow(**f);
  if (!to) return to.error();
  return std::optional<size_t>{*to};
}

Result<uint8_t> FbReader::u8_field(size_t table, unsigned index, uint8_t dflt) const {
  auto f = field(table, index);
  if (!f) return f.error();
  if (!*f) return dflt;
  return u8(**f);
}

Result<int32_t> FbReader::i32_field(size_t table, unsigned index, int32_t dflt) const {
  auto f = field(table, index);
  if (!f) return f.error();
  if (!*f) return dflt;
  return i32(**f);
}

Result<uint32_t> FbReader::u32_field(size_t table, unsigned index, uint32_t dflt) const {
  auto f = field(table, index);
  if (!f) return f.error();
  if (!*f) return dflt;
  return u32(**f);
}

Result<FbVector> FbReader::vector(size_t pos, size_t elem_size) const {
  auto count = u32(pos);
  if (!count) return count.error();
  const size_t data = pos + 4;
  // u32 has shown that pos + 4 is within the buffer, so the subtraction cannot wrap, and dividing
  // avoids an overflowing product. With 10 bytes left and 4-byte elements, 10 / 4 = 2, so a count
  // of 3 is refused.
  if (elem_size != 0 && *count > (b_.size() - data) / elem_size) return fb_read_past_end();
  return FbVector{data, *count};
}

Result<FbVector> FbReader::vector_field(size_t table, unsigned index, size_t elem_size) const {
  auto at = ref_field(table, index);
  if (!at) return at.error();
  if (!*at) return FbVector{};
  return vector(**at, elem_size);
}

Result<size_t> FbReader::element_ref(const FbVector& v, uint32_t i) const {
  if (i >= v.count) return fb_read_past_end();
  // Each offset counts from its own element, not from the start of the vector.
  return follow(v.data + 4 * size_t(i));
}

}  // namespace lumeto
