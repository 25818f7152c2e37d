// Program bytecode: a self-delimiting byte string that rebuilds a program
// (name, settings, variables, instructions) without the parser.
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   format version, kVersion
//      1      *   records, each a tag byte and its fields, until kTagEnd
//
// Fields are unsigned LEB128 numbers (7 bits a byte, low bits first, high bit
// set on every byte but the last); signed values are zigzag coded first;
// texts are a length and the bytes. Records:
//   kTagName     text
//   kTagSettings is_2d, constant_n, n_multiple, n_minimum, n_maximum, constant_m
//   kTagVariable slot, size, alignment, param_type, type name ("" none), name, value
//   kTagInsn     opcode number, flags, dest 1, dest 2, source 1, source 2, source 3
//   kTagEnd      (nothing)
// Opcode numbers are positions in the "sys" table, which only ever grows at
// its end, so old bytecode keeps its meaning. Example: a program "f" with no
// variables is 01 01 01 66 02 00 00 00 00 00 00 00.
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace krn {

namespace {

constexpr krn_uint8 kVersion = 1;
constexpr krn_uint8 kTagEnd = 0;
constexpr krn_uint8 kTagName = 1;
constexpr krn_uint8 kTagSettings = 2;
constexpr krn_uint8 kTagVariable = 3;
constexpr krn_uint8 kTagInsn = 4;
constexpr int kMaxText = 4096;

void put_number(std::string &out, std::uint64_t v) {
  do {
    krn_uint8 byte = v & 0x7f;
    v >>= 7;
    if (v) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (v);
}
void put_signed(std::string &out, std::int64_t v) {
  put_number(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
void put_text(std::string &out, const char *text) {
  const size_t len = text ? std::strlen(text) : 0;
  put_number(out, len);
  if (len) out.append(text, len);
}

std::string encode(const KrnProgram &p) {
  std::string out(1, static_cast<char>(kVersion));
  out += static_cast<char>(kTagName);
  put_text(out, p.name);
  out += static_cast<char>(kTagSettings);
  for (int v : {p.is_2d, p.constant_n, p.n_multiple, p.n_minimum, p.n_maximum, p.constant_m})
    put_signed(out, v);
  for (int slot = 0; slot < KRN_N_USED_VARIABLES; ++slot) {
    const KrnVariable &v = p.vars[slot];
    if (v.size == 0) continue;
    out += static_cast<char>(kTagVariable);
    for (int x : {slot, v.size, v.alignment, v.param_type}) put_number(out, x);
    put_text(out, v.type_name);
    put_text(out, v.name);
    put_signed(out, v.value);
  }
  for (int i = 0; i < p.n_insns; ++i) {
    const KrnInstruction &insn = p.insns[i];
    out += static_cast<char>(kTagInsn);
    put_number(out, static_cast<std::uint64_t>(opcode_number(insn.opcode)));
    put_number(out, insn.flags);
    for (int a : {insn.dest_args[0], insn.dest_args[1], insn.src_args[0], insn.src_args[1],
                  insn.src_args[2]})
      put_number(out, static_cast<std::uint64_t>(a));
  }
  out += static_cast<char>(kTagEnd);
  return out;
}

// Reads bytecode that the library itself wrote. It carries no length, so a
// byte string that does not follow the format is stopped at the first field
// out of range and recorded as the program's error.
struct Reader {
  const krn_uint8 *at;
  bool ok = true;

  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const krn_uint8 byte = *at++;
      v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  std::int64_t signed_number() {
    const std::uint64_t z = number();
    return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  int small(std::uint64_t limit) {
    const std::uint64_t v = number();
    if (v > limit) ok = false;
    return ok ? static_cast<int>(v) : 0;
  }
  std::string text() {
    const int len = small(kMaxText);
    if (!ok) return {};
    std::string s(reinterpret_cast<const char *>(at), len);
    at += len;
    return s;
  }
};

void read_variable(Reader &r, KrnProgram *p) {
  const int slot = r.small(KRN_N_USED_VARIABLES - 1);
  const int size = r.small(8);
  const int alignment = r.small(1 << 20);
  const int param_type = r.small(KRN_PARAM_TYPE_DOUBLE);
  const std::string type_name = r.text();
  const std::string name = r.text();
  const std::int64_t value = r.signed_number();
  if (!r.ok || p->vars[slot].size != 0 || (size != 1 && size != 2 && size != 4 && size != 8)) {
    r.ok = false;
    return;
  }
  KrnVariable &v = p->vars[slot];
  v.size = size;
  v.alignment = alignment;
  v.vartype = slot_class(slot);
  v.param_type = param_type;
  v.type_name = type_name.empty() ? nullptr : strdup(type_name.c_str());
  v.name = strdup(name.c_str());
  v.value = value;
}

void read_instruction(Reader &r, KrnProgram *p) {
  KrnStaticOpcode *op = opcode_by_number(r.small(1 << 16));
  const unsigned flags = r.small(0xffff);
  int args[5];
  for (int &a : args) a = r.small(KRN_N_USED_VARIABLES - 1);
  if (!r.ok || op == nullptr || p->n_insns >= KRN_N_INSNS) {
    r.ok = false;
    return;
  }
  KrnInstruction &insn = p->insns[p->n_insns++];
  insn.opcode = op;
  insn.flags = flags;
  insn.dest_args[0] = args[0];
  insn.dest_args[1] = args[1];
  for (int k = 0; k < 3; ++k) insn.src_args[k] = args[2 + k];
}

void decode(const krn_uint8 *bytes, KrnProgram *p) {
  Reader r{bytes + 1};
  if (bytes[0] != kVersion) r.ok = false;
  while (r.ok) {
    const krn_uint8 tag = *r.at++;
    if (tag == kTagEnd) return;
    if (tag == kTagName) {
      const std::string name = r.text();
      if (r.ok) krn_program_set_name(p, name.c_str());
    } else if (tag == kTagSettings) {
      int *fields[] = {&p->is_2d, &p->constant_n, &p->n_multiple, &p->n_minimum, &p->n_maximum,
                       &p->constant_m};
      for (int *f : fields) *f = static_cast<int>(r.signed_number());
    } else if (tag == kTagVariable) {
      read_variable(r, p);
    } else if (tag == kTagInsn) {
      read_instruction(r, p);
    } else {
      r.ok = false;
    }
  }
  record_build_error(p, "bytecode is malformed");
}

}  // namespace

}  // namespace krn

extern "C" {

KrnBytecode *krn_bytecode_from_program(KrnProgram *p) {
  const std::string bytes = krn::encode(*p);
  auto *bc = static_cast<KrnBytecode *>(std::calloc(1, sizeof(KrnBytecode)));
  if (bc == nullptr) return nullptr;
  bc->bytes = static_cast<krn_uint8 *>(std::malloc(bytes.size()));
  if (bc->bytes == nullptr) {
    std::free(bc);
    return nullptr;
  }
  std::memcpy(bc->bytes, bytes.data(), bytes.size());
  bc->length = static_cast<int>(bytes.size());
  return bc;
}

void krn_bytecode_free(KrnBytecode *bytecode) {
  if (bytecode == nullptr) return;
  std::free(bytecode->bytes);
  std::free(bytecode);
}

KrnProgram *krn_program_new_from_static_bytecode(const krn_uint8 *bytecode) {
  KrnProgram *p = krn_program_new();
  if (p && bytecode) krn::decode(bytecode, p);
  return p;
}

}  // extern "C"
