#pragma once
// FbReader: bounds-checked reads of a FlatBuffers buffer in place (little-endian, no alignment
// assumed). Every read checks that its bytes lie inside the buffer with overflow-safe arithmetic and
// fails with "tflite: read past end"; nothing is copied or allocated. The reader only borrows the
// bytes: they must outlive it. Any thread may use its own reader; a reader holds no mutable state.
//
// Positions are byte offsets from the start of the buffer. A table at p has its vtable at p minus
// the signed 32-bit value at p; field i is absent when the vtable is shorter than 2·i + 6 bytes or
// its entry is 0. Offsets to tables, vectors and strings are unsigned and relative to the field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/base/error.h"

namespace lumeto {

// A vector's element count and the position of its first element; the elements' bytes
// (count × element size) are checked to lie inside the buffer when the vector is read.
struct FbVector {
  size_t data = 0;
  uint32_t count = 0;
};

class FbReader {
 public:
  explicit FbReader(std::span<const uint8_t> bytes) : b_(bytes) {}

  size_t size() const { return b_.size(); }

  Result<uint8_t> u8(size_t pos) const;
  Result<uint16_t> u16(size_t pos) const;
  Result<uint32_t> u32(size_t pos) const;
  Result<int32_t> i32(size_t pos) const;

  // The position of the object an offset at `pos` refers to.
  Result<size_t> follow(size_t pos) const;
  // The root table's position (the offset at byte 0).
  Result<size_t> root() const { return follow(0); }

  // The position of field `index` of the table at `table`, or nullopt when absent.
  Result<std::optional<size_t>> field(size_t table, unsigned index) const;
  // The table, vector or string a field refers to, or nullopt when the field is absent.
  Result<std::optional<size_t>> ref_field(size_t table, unsigned index) const;

  // Scalar fields with their default when absent.
  Result<uint8_t> u8_field(size_t table, unsigned index, uint8_t dflt) const;
  Result<int32_t> i32_field(size_t table, unsigned index, int32_t dflt) const;
  Result<uint32_t> u32_field(size_t table, unsigned index, uint32_t dflt) const;

  // The vector at `pos` whose elements are `elem_size` bytes each, all inside the buffer.
  Result<FbVector> vector(size_t pos, size_t elem_size) const;
  // A vector field, or an empty vector when the field is absent.
  Result<FbVector> vector_field(size_t table, unsigned index, size_t elem_size) const;
  // Element i of a vector of offsets (a table or string position).
  Result<size_t> element_ref(const FbVector& v, uint32_t i) const;

  std::span<const uint8_t> bytes(size_t pos, size_t len) const { return b_.subspan(pos, len); }

 private:
  bool inside(size_t pos, size_t len) const { return pos <= b_.size() && len <= b_.size() - pos; }

  std::span<const uint8_t> b_;
};

CoreError fb_read_past_end();

}  // namespace lumeto
