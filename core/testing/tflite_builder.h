/*
 * A model is described as plain lists, turned by build() into a tree of nodes, and serialized by a
 * recursive writer that appends to one byte vector. Parents go out first with room reserved for
 * their offsets, which are patched once the child's position is known. Callers normally add codes,
 * tensors and operators, using the returned indices to link them, and then call build(). Links are
 * not checked, so a test can also describe a broken graph.
 */
#pragma once
// Test support: a small FlatBuffers builder and a description of a TFLite model that it writes, so
// tests can make well-formed graphs and damage one field at a time. Objects are laid out forward
// (a table before its children), which the format allows. Header-only; tests only.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumeto::fbtest {

// `kind` decides which members the writer uses. A table's fields are indexed by their schema field
// number, and an unset one is written as absent.
struct Node {
  enum class Kind { table, offsets, bytes } kind = Kind::table;
  struct Field {
    std::vector<uint8_t> scalar;  // inline bytes, or empty for a child
    std::shared_ptr<Node> child;
  };
  std::vector<std::optional<Field>> fields;  // table
  std::vector<Node> elems;                   // offsets
  std::vector<uint8_t> raw;                  // bytes: the element count then these bytes
  uint32_t count = 0;

  // The width of T is the width written, so callers name the type explicitly. Bytes are copied in
  // host order, which fits the format on a little-endian host.
  template <class T>
  Node& scalar(unsigned i, T v) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    slot(i) = Field{std::move(b), nullptr};
    return *this;
  }
  // The pointer lets a Node contain Nodes. Copies of a Node share their children, which the writer
  // only reads.
  Node& child(unsigned i, Node n) {
    slot(i) = Field{{}, std::make_shared<Node>(std::move(n))};
    return *this;
  }
  // Setting field 3 first leaves 0 to 2 absent. The reference is valid until the next call that
  // grows the list.
  std::optional<Field>& slot(unsigned i) {
    if (fields.size() <= i) fields.resize(i + 1);
    return fields[i];
  }
};

inline Node table() { return Node{}; }
inline Node offsets(std::vector<Node> elems) {
  Node n;
  n.kind = Node::Kind::offsets;
  n.elems = std::move(elems);
  return n;
}
// `count` is independent of the size of `raw`, so a test can claim more elements than there are
// bytes.
inline Node bytes(std::vector<uint8_t> raw, uint32_t count) {
  Node n;
  n.kind = Node::Kind::bytes;
  n.raw = std::move(raw);
  n.count = count;
  return n;
}
inline Node bytes(const std::vector<uint8_t>& raw) { return bytes(raw, static_cast<uint32_t>(raw.size())); }
inline Node str(const std::string& s) { return bytes(std::vector<uint8_t>(s.begin(), s.end())); }
// The count is in elements, not bytes: three int32 values give a count of 3 and 12 raw bytes.
template <class T>
Node scalars(const std::vector<T>& v) {
  std::vector<uint8_t> raw(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(raw.data(), v.data(), raw.size());
  return bytes(std::move(raw), static_cast<uint32_t>(v.size()));
}

inline void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// Appends `n` and its descendants and returns the position that offsets to it must target; for a
// table that is the table itself, not the vtable before it. Positions are kept as indices because
// the vector may reallocate as it grows.
inline size_t write(const Node& n, std::vector<uint8_t>& out) {
  auto append = [&](const void* p, size_t len) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + len);
  };
  if (n.kind == Node::Kind::bytes) {
    const size_t pos = out.size();
    append(&n.count, 4);
    append(n.raw.data(), n.raw.size());
    return pos;
  }
  if (n.kind == Node::Kind::offsets) {
    const size_t pos = out.size();
    const auto count = static_cast<uint32_t>(n.elems.size());
    append(&count, 4);
    out.resize(out.size() + 4 * n.elems.size());
    for (size_t i = 0; i < n.elems.size(); ++i) {
      const size_t slot = pos + 4 + 4 * i;
      // Offsets count from their own slot. With the list at 20 and two elements, the slots are 24
      // and 28; a byte vector written at 32 gets 32 - 24 = 8 in the first.
      put_u32(out, slot, static_cast<uint32_t>(write(n.elems[i], out) - slot));
    }
    return pos;
  }
  const size_t vtable = out.size();
  // Two 16-bit header values, then one entry per field: three fields make 4 + 6 = 10 bytes.
  const auto vlen = static_cast<uint16_t>(4 + 2 * n.fields.size());
  append(&vlen, 2);
  const uint16_t tlen = 0;
  append(&tlen, 2);
  out.resize(out.size() + 2 * n.fields.size());
  const size_t table = out.size();
  // Readers subtract this from the table's position to find the vtable, so it is positive when the
  // vtable comes first.
  const auto soff = static_cast<int32_t>(table - vtable);
  append(&soff, 4);
  // Children wait until the inline fields are complete, since writing one at once would put its
  // bytes in the middle of the table.
  std::vector<std::pair<size_t, const Node*>> children;
  for (size_t i = 0; i < n.fields.size(); ++i) {
    // The entry stays 0 from the resize, which marks the field as absent.
    if (!n.fields[i]) continue;
    // Counted from the table's start, where the 4-byte vtable offset sits. Two int32 values in
    // fields 0 and 2 give the entries 4, 0 and 8.
    const auto entry = static_cast<uint16_t>(out.size() - table);
    std::memcpy(out.data() + vtable + 4 + 2 * i, &entry, 2);
    if (n.fields[i]->child) {
      children.emplace_back(out.size(), n.fields[i]->child.get());
      out.resize(out.size() + 4);
    } else {
      append(n.fields[i]->scalar.data(), n.fields[i]->scalar.size());
    }
  }
  for (auto [slot, child] : children) put_u32(out, slot, static_cast<uint32_t>(write(*child, out) - slot));
  return table;
}

inline std::vector<uint8_t> finish(const Node& root, const char* ident = "TFL3") {
  // The header is the root offset followed by the identifier, of which four bytes are read. A root
  // with five field slots has its vtable at 8 and its table at 8 + 14 = 22, the value stored at 0.
  std::vector<uint8_t> out(8, 0);
  std::memcpy(out.data() + 4, ident, 4);
  put_u32(out, 0, static_cast<uint32_t>(write(root, out)));
  return out;
}

// The options of a Conv2D: padding 0 (SAME) or 1 (VALID), strides of 1.
inline Node conv_options(uint8_t padding = 1) {
  return table().scalar<uint8_t>(0, padding).scalar<int32_t>(1, 1).scalar<int32_t>(2, 1);
}

// A TFLite model in the terms of the schema; every list may be left out (nullopt).
struct CodeDesc {
  // TFLite takes the larger of this and `builtin` as the operator code, so 0 here leaves the
  // choice to `builtin`.
  int8_t deprecated = 0;
  int32_t builtin = 0;
  std::optional<std::string> custom;
};
struct TensorDesc {
  std::vector<int32_t> shape;
  uint8_t type = 0;
  // Index into ModelDesc::buffers; 0 is the entry without data, for tensors that hold no constant.
  uint32_t buffer = 0;
  std::optional<Node> quantization;
};
struct OpDesc {
  // Index into ModelDesc::codes, as returned by code(); the inputs and outputs are tensor indices.
  uint32_t opcode = 0;
  std::vector<int32_t> inputs, outputs;
  std::optional<Node> options;
  std::optional<std::vector<uint8_t>> custom_options;
};
struct ModelDesc {
  std::optional<std::vector<CodeDesc>> codes = std::vector<CodeDesc>{};
  // Starts with one entry without data, so constants get buffers from 1 on.
  std::optional<std::vector<std::optional<std::vector<uint8_t>>>> buffers =
      std::vector<std::optional<std::vector<uint8_t>>>{std::nullopt};
  // A negative value leaves the field out, 0 writes an empty list, and 2 writes the same graph
  // twice.
  int subgraphs = 1;
  std::optional<std::vector<TensorDesc>> tensors = std::vector<TensorDesc>{};
  std::vector<int32_t> inputs, outputs;
  std::optional<std::vector<OpDesc>> ops = std::vector<OpDesc>{};

  // Appends a constant tensor with its own buffer; returns its index.
  int32_t constant(std::vector<int32_t> shape, uint8_t type, std::vector<uint8_t> data) {
    // Both lists must be present. On a new description the first constant gets buffer 1 and tensor
    // index 0.
    buffers->push_back(std::move(data));
    tensors->push_back({std::move(shape), type, static_cast<uint32_t>(buffers->size() - 1), std::nullopt});
    return static_cast<int32_t>(tensors->size() - 1);
  }
  // Type 0 is FLOAT32. The shape is not compared with the number of values, so the two may
  // disagree.
  int32_t floats(std::vector<int32_t> shape, const std::vector<float>& v) {
    std::vector<uint8_t> raw(v.size() * 4);
    if (!v.empty()) std::memcpy(raw.data(), v.data(), raw.size());
    return constant(std::move(shape), 0, std::move(raw));
  }
  int32_t ints(std::vector<int32_t> shape, const std::vector<int32_t>& v) {
    std::vector<uint8_t> raw(v.size() * 4);
    if (!v.empty()) std::memcpy(raw.data(), v.data(), raw.size());
    return constant(std::move(shape), 2, std::move(raw));
  }
  // A float tensor without data, for graph inputs and operator results.
  int32_t computed(std::vector<int32_t> shape) {
    tensors->push_back({std::move(shape), 0, 0, std::nullopt});
    return static_cast<int32_t>(tensors->size() - 1);
  }
  // Adds an entry on every call, even for a repeated operator, and returns the index to put in
  // OpDesc::opcode.
  uint32_t code(int32_t builtin, std::optional<std::string> custom = std::nullopt) {
    codes->push_back({0, builtin, std::move(custom)});
    return static_cast<uint32_t>(codes->size() - 1);
  }

  // Leaves the description unchanged, so a test can build, alter one member and build again. The
  // numbers passed to child() and scalar() are schema field numbers and must match what a reader
  // expects.
  std::vector<uint8_t> build() const {
    Node model = table();
    if (codes) {
      std::vector<Node> v;
      for (const auto& c : *codes) {
        Node t = table();
        t.scalar<int8_t>(0, c.deprecated).scalar<int32_t>(3, c.builtin);
        if (c.custom) t.child(1, str(*c.custom));
        v.push_back(std::move(t));
      }
      model.child(1, offsets(std::move(v)));
    }
    if (buffers) {
      std::vector<Node> v;
      for (const auto& b : *buffers) {
        Node t = table();
        // An entry without data becomes an empty table, whereas an empty vector still writes a
        // data field of length 0.
        if (b) t.child(0, bytes(*b));
        v.push_back(std::move(t));
      }
      model.child(4, offsets(std::move(v)));
    }
    if (subgraphs >= 0) {
      Node g = table();
      if (tensors) {
        std::vector<Node> v;
        for (const auto& t : *tensors) {
          Node n = table();
          n.child(0, scalars(t.shape)).scalar<uint8_t>(1, t.type).scalar<uint32_t>(2, t.buffer);
          if (t.quantization) n.child(4, *t.quantization);
          v.push_back(std::move(n));
        }
        g.child(0, offsets(std::move(v)));
      }
      // Written even when empty, unlike the optional lists.
      g.child(1, scalars(inputs)).child(2, scalars(outputs));
      if (ops) {
        std::vector<Node> v;
        for (const auto& o : *ops) {
          Node n = table();
          n.scalar<uint32_t>(0, o.opcode).child(1, scalars(o.inputs)).child(2, scalars(o.outputs));
          if (o.options) n.child(4, *o.options);
          if (o.custom_options) n.child(5, bytes(*o.custom_options));
          v.push_back(std::move(n));
        }
        g.child(3, offsets(std::move(v)));
      }
      model.child(2, offsets(std::vector<Node>(static_cast<size_t>(subgraphs), g)));
    }
    return finish(model);
  }
};

}  // namespace lumeto::fbtest
