// What the library's units share: the private operation records of the
// opcodes, the private state of programs and code objects, the frame that
// resolves an executor into arrays and values, and the targets.
#pragma once

#include <krn/krn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krn {

// Operands of one instruction over a block of elements: a step of 0 repeats
// one value (constants, parameters, accumulators), 1 walks the lanes.
struct BlockArgs {
  std::uint64_t *d[KRN_STATIC_OPCODE_N_DEST];
  int dstep[KRN_STATIC_OPCODE_N_DEST];
  const std::uint64_t *s[KRN_STATIC_OPCODE_N_SRC];
  int sstep[KRN_STATIC_OPCODE_N_SRC];
  int count;
};

struct OpImpl {
  // One element: d[] holds the destinations' values before (accumulators) and
  // after, s[] the sources'.
  void (*emulate)(std::uint64_t *d, const std::uint64_t *s);
  void (*block)(const BlockArgs &args);
};

inline const OpImpl &op_impl(const KrnStaticOpcode &op) {
  return *static_cast<const OpImpl *>(op.impl);
}
int opcode_number(const KrnStaticOpcode *op);  // -1 when not in "sys"
KrnStaticOpcode *opcode_by_number(int number);  // nullptr when out of range

struct GenericCode;

struct ProgramPrivate {
  std::vector<std::string> build_errors;  // from builder calls, reported at compile
  std::shared_ptr<const GenericCode> generic;  // set by a compile for "generic"
  bool compiled = false;
};

struct CodePrivate {
  KrnProgram *program = nullptr;  // a private copy the code runs on
};

ProgramPrivate &private_of(KrnProgram *p);
bool is_identifier(std::string_view s);
void record_build_error(KrnProgram *p, std::string message);
KrnProgram *clone_program(const KrnProgram *p);

// Slot ranges of the variable classes.
struct SlotRange {
  int first;
  int count;
};
SlotRange slot_range(KrnVarType type);
KrnVarType slot_class(int slot);
bool slot_in_use(const KrnProgram *p, int slot);

// The program an executor runs: ex->program, or the copy inside the code
// object that arrays[KRN_VAR_A2] holds when program is NULL.
const KrnProgram *program_of(const KrnExecutor *ex);

// An executor resolved against its program: element counts, row bases,
// strides, and the values of constants and parameters.
struct Frame {
  int n = 0;
  int m = 0;
  unsigned char *base[KRN_N_USED_VARIABLES] = {};
  std::ptrdiff_t stride[KRN_N_USED_VARIABLES] = {};
  std::uint64_t scalar[KRN_N_USED_VARIABLES] = {};
};
Frame make_frame(const KrnProgram &p, const KrnExecutor &ex);
std::uint64_t load_element(const unsigned char *at, int size);
void store_element(unsigned char *at, int size, std::uint64_t value);
std::uint64_t size_mask(int size);
void store_accumulators(const KrnProgram &p, const std::uint64_t *values, KrnExecutor &ex);

// Whole-program checks shared by every target; an empty text means well-formed.
std::string validate_program(const KrnProgram &p);

// Target back ends.
std::string generate_c(const KrnProgram &p, unsigned flags);
std::shared_ptr<const GenericCode> build_generic(const KrnProgram &p, unsigned flags);
std::string generic_listing(const KrnProgram &p, const GenericCode &code);
void generic_exec(KrnExecutor *ex);

// Library state read from the environment at initialisation.
bool code_option_backup();
unsigned code_option_cleared_flags();

// Embedded texts.
extern const char *const kTypedefsText;
extern const char *const kSysOpsText;

}  // namespace krn

struct _KrnTarget {
  const char *name;
  int executable;          // code for it runs on this machine
  unsigned default_flags;
  const char *flag_names[32];
  const char *preamble;
};
