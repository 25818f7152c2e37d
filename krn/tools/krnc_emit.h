// The text writers of krnc: the implementation file and the pieces it shares
// with the header and test outputs (prototypes, backup functions, executors,
// program construction, the init function), and the other four outputs.
#pragma once

#include <krn/krn.h>

#include <cstdio>
#include <span>
#include <string>

#include "krnc_settings.h"

namespace krnc {

class Emitter {
 public:
  Emitter(const Settings &settings, std::FILE *out) : s_(settings), out_(out) {}

  // Whole outputs, each after the common head.
  void write_implementation(std::span<KrnProgram *const> programs);
  void write_header(std::span<KrnProgram *const> programs);
  void write_test(std::span<KrnProgram *const> programs);
  void write_assembly(std::span<KrnProgram *const> programs);
  void write_binary(std::span<KrnProgram *const> programs);

  // A program failed to compile; the run goes on and fails at its end.
  bool compile_failed() const { return compile_failed_; }
  // A feature beyond the compatibility level was met; writing stopped.
  bool incompatible() const { return incompatible_; }
  bool stopped() const { return incompatible_; }
  // A machine-code file could not be written.
  bool write_failed() const { return write_failed_; }

 private:
  void put(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void puts(const std::string &text) { std::fputs(text.c_str(), out_); }
  bool require(bool allowed, const KrnProgram *p);

  void emit_prototype(const KrnProgram *p, const char *name);
  void emit_header_decl(const KrnProgram *p);
  void emit_program_block(KrnProgram *p);
  void emit_backup_function(KrnProgram *p);
  void emit_backup_call(const KrnProgram *p);
  void emit_backup_body_call(const KrnProgram *p);
  static std::string with_counts(const KrnProgram *p, std::string args, const char *n, const char *m);
  void emit_executor(KrnProgram *p, bool header);
  void emit_program_setup(KrnProgram *p, bool suppress_backup);
  void emit_bytecode(KrnProgram *p, bool suppress_backup);
  void emit_variables(const KrnProgram *p, const char *indent, const char *const_indent,
                      bool full_forms);
  void emit_instructions(const KrnProgram *p, const char *indent);
  void emit_init_function(std::span<KrnProgram *const> programs);
  void emit_test_case(KrnProgram *p);
  void emit_assembly(KrnProgram *p, KrnTarget *target);
  bool emit_binary(KrnProgram *p, KrnTarget *target);
  bool compile_c_body(KrnProgram *p, unsigned flags, const char *failure_format);

  const Settings &s_;
  std::FILE *out_;
  bool compile_failed_ = false;
  bool incompatible_ = false;
  bool write_failed_ = false;
};

// "intN_t" and "uintN_t" become the library's own names; others stay.
std::string map_type_name(const char *type_name);

}  // namespace krnc
