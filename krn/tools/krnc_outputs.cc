// The header, test-program, assembly and machine-code outputs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "krnc_emit.h"
#include "output_file.h"

namespace krnc {

// Text goes straight to out_ as it is produced, so the early returns after a stop leave the header
// cut off, without the closing brace of extern "C". A caller has to check incompatible() before
// using the output.
void Emitter::write_header(std::span<KrnProgram *const> programs) {
  put("#pragma once\n");
  put("\n");
  if (s_.include) put("#include <%s>\n", s_.include->c_str());
  put("\n");
  put("#ifdef __cplusplus\n");
  put("extern \"C\" {\n");
  put("#endif\n");
  put("\n");
  if (s_.init_function) {
    put("void %s (void);\n", s_.init_function->c_str());
    put("\n");
  }
  put("\n");
  // Inline executors carry their bodies into the header and get krn.h included ahead of them;
  // plain declarations get the typedef text pasted in instead of that include.
  if (s_.inline_functions) {
    put("\n");
    put("#include <krn/krn.h>\n");
    put("\n");
    for (KrnProgram *p : programs) {
      emit_executor(p, true);
      if (stopped()) return;
    }
  } else {
    put("\n");
    put("%s", krn_target_c_get_typedefs());
    for (KrnProgram *p : programs) {
      emit_header_decl(p);
      if (stopped()) return;
    }
  }
  put("\n");
  put("#ifdef __cplusplus\n");
  put("}\n");
  put("#endif\n");
  put("\n");
}

// The generated block has its own braces, so each program can declare p, ret and flags afresh
// inside one main. It relies on quiet, benchmark and error, which write_test declares before it.
void Emitter::emit_test_case(KrnProgram *p) {
  put("  /* %s */\n", p->name);
  put("  {\n");
  put("    KrnProgram *p = NULL;\n");
  put("    int ret;\n");
  put("    int flags = KRN_TEST_SKIP_RESET;");
  put("\n");
  put("    if (!quiet)");
  put("      printf (\"%s:\\n\");\n", p->name);
  put("    p = krn_program_new ();\n");
  // Zero means no fixed n, so no call is generated; a constant_n of 16 gives
  // "krn_program_set_constant_n (p, 16);". The same holds for constant_m, which is looked at for
  // 2D programs only.
  if (p->constant_n) put("      krn_program_set_constant_n (p, %d);\n", p->constant_n);
  if (p->is_2d) {
    put("      krn_program_set_2d (p);\n");
    if (p->constant_m) put("      krn_program_set_constant_m (p, %d);\n", p->constant_m);
  }
  put("    krn_program_set_name (p, \"%s\");\n", p->name);
  // For a program called add this refers to _backup_add. write_test runs emit_backup_function
  // under the same setting before main begins, so the two conditions must stay alike.
  if (s_.backups) put("    krn_program_set_backup_function (p, _backup_%s);\n", p->name);
  emit_variables(p, "    ", "      ", false);
  if (stopped()) return;
  emit_instructions(p, "      ");
  if (stopped()) return;
  put("\n");
  // Timing code is generated from level 40701 up; at 40700 the tests hold comparisons alone.
  const bool bench = s_.compat >= kCompatWideParams;
  if (bench) {
    put("    if (benchmark) {\n");
    // Two layers of formatting apply: put turns %%g into %g and keeps the escaped newline as
    // backslash-n, which the generated printf then interprets.
    put("      printf (\"    cycles (emulate) :   %%g\\n\",\n");
    put("          krn_test_performance_full (p, KRN_TEST_FLAGS_EMULATE, NULL));\n");
    put("    }\n");
    put("\n");
  }
  if (s_.backups) {
    put("    ret = krn_test_compare_output_full (p, KRN_TEST_FLAGS_BACKUP | flags);\n");
    // The indeterminate result is tested before zero, so a backup that could not be compiled
    // prints a message, even in quiet mode, but leaves error unset. Only a zero result makes the
    // test program fail.
    put("    if (ret == KRN_TEST_INDETERMINATE) {\n");
    put("      printf (\"    backup function  :   COMPILE FAILED (%%s)\\n\", p->error_msg);\n");
    put("    } else if (!ret) {\n");
    put("      error = TRUE;\n");
    put("      printf (\"    backup function  :   FAILED\\n\");\n");
    put("    } else if (!quiet) {\n");
    put("      printf (\"    backup function  :   PASSED\\n\");\n");
    put("    }\n");
    put("\n");
    if (bench) {
      put("    if (benchmark) {\n");
      put("      krn_program_reset (p);");
      put("      printf (\"    cycles (backup)  :   %%g\\n\",\n");
      put("          krn_test_performance_full (p, KRN_TEST_FLAGS_BACKUP, NULL));\n");
      put("    }\n");
      put("\n");
    }
  }
  // This reset stands outside the backups condition, so the compiled comparison starts from a
  // reset program whether or not the backup runs came before it.
  put("    krn_program_reset (p);");
  put("    ret = krn_test_compare_output_full (p, flags);\n");
  put("    if (ret == KRN_TEST_INDETERMINATE && !quiet) {\n");
  put("      printf (\"    compiled function:   COMPILE FAILED (%%s)\\n\", p->error_msg);\n");
  put("    } else if (!ret) {\n");
  put("      error = TRUE;\n");
  put("      printf (\"    compiled function:   FAILED\\n\");\n");
  put("    } else if (!quiet) {\n");
  put("      printf (\"    compiled function:   PASSED\\n\");\n");
  put("    }\n");
  put("\n");
  if (bench) {
    put("    if (benchmark) {\n");
    put("      krn_program_reset (p);");
    put("      printf (\"    cycles (compiled):   %%g\\n\",\n");
    put("          krn_test_performance_full (p, 0, NULL));\n");
    put("    }\n");
  }
  put("\n");
  put("    krn_program_free (p);\n");
  put("  }\n");
  put("\n");
}

// Everything the test cases refer to is written ahead of main: typedefs, library headers, backup
// functions and the two option flags. A stop inside a test case returns at once and leaves main
// unclosed.
void Emitter::write_test(std::span<KrnProgram *const> programs) {
  put("#include <stdio.h>\n");
  put("#include <string.h>\n");
  put("#include <stdlib.h>\n");
  put("#include <math.h>\n");
  if (s_.include) put("#include <%s>\n", s_.include->c_str());
  put("\n");
  // Library text is passed as an argument, not as the format, so a percent sign in it is copied
  // unchanged.
  put("%s", krn_target_c_get_typedefs());
  put("#include <krn/krn.h>\n");
  put("#include <krn-test/krntest.h>\n");
  put("%s", krn_target_get_asm_preamble("c"));
  put("\n");
  if (s_.backups) {
    for (KrnProgram *p : programs) {
      put("/* %s */\n", p->name);
      emit_backup_function(p);
    }
  }
  put("\n");
  put("static int quiet = 0;\n");
  put("static int benchmark = 0;\n");
  put("\n");
  put("static void help (const char *argv0)\n");
  put("{\n");
  put("  fprintf(stderr, \"Usage:\\n\");\n");
  put("  fprintf(stderr, \"  %%s [OPTION]\\n\", argv0);\n");
  put("  fprintf(stderr, \"Help Options:\\n\");\n");
  put("  fprintf(stderr, \"  -h, --help          Show help options\\n\");\n");
  put("  fprintf(stderr, \"Application Options:\\n\");\n");
  put("  fprintf(stderr, \"  -b, --benchmark     Run benchmark and show results\\n\");\n");
  put("  fprintf(stderr, \"  -q, --quiet         Don't output anything except on failures\\n\");\n");
  put("\n");
  put("  exit(0);\n");
  put("}\n");
  put("\n");
  put("int\n");
  put("main (int argc, char *argv[])\n");
  put("{\n");
  // Test cases set error and never clear it, so one failure gives exit status 1 while the
  // remaining cases still run.
  put("  int error = FALSE;\n");
  put("  int i;\n");
  put("\n");
  put("  krn_test_init ();\n");
  put("\n");
  put("  for(i=1;i<argc;i++) {\n");
  put("    if (strcmp(argv[i], \"--help\") == 0 ||\n");
  put("      strcmp(argv[i], \"-h\") == 0) {\n");
  put("      help(argv[0]);\n");
  put("    } else if (strcmp(argv[i], \"--quiet\") == 0 ||\n");
  put("      strcmp(argv[i], \"-q\") == 0) {\n");
  // Each of the two options clears the other, so the last one wins: "-q -b" ends with benchmark 1
  // and quiet 0.
  put("      quiet = 1;\n");
  put("      benchmark = 0;\n");
  put("    } else if (strcmp(argv[i], \"--benchmark\") == 0 ||\n");
  put("      strcmp(argv[i], \"-b\") == 0) {\n");
  put("      benchmark = 1;\n");
  put("      quiet = 0;\n");
  put("    }\n");
  put("  }\n");
  put("\n");
  for (KrnProgram *p : programs) {
    emit_test_case(p);
    if (stopped()) return;
  }
  put("\n");
  put("  if (error) {\n");
  put("    return 1;\n");
  put("  };\n");
  put("  return 0;\n");
  put("}\n");
}

// The assembly text is fetched from p only after a successful compile. On failure the name comment
// stays in the output with no code under it, and the next program follows.
void Emitter::emit_assembly(KrnProgram *p, KrnTarget *target) {
  put("/* %s */\n", p->name);
  const KrnCompileResult result =
      krn_program_compile_full(p, target, krn_target_get_default_flags(target));
  if (KRN_COMPILE_RESULT_IS_SUCCESSFUL(result)) {
    put("%s\n", krn_program_get_asm_code(p));
  } else {
    std::fprintf(stderr, "Failed to compile assembly for '%s'\n", p->name);
    compile_failed_ = true;
  }
  put("\n");
}

void Emitter::write_assembly(std::span<KrnProgram *const> programs) {
  KrnTarget *target = krn_target_get_by_name(s_.target ? s_.target->c_str() : nullptr);
  put("%s", krn_target_get_asm_preamble(s_.target ? s_.target->c_str() : nullptr));
  for (KrnProgram *p : programs) emit_assembly(p, target);
}

// One file "<program>_<target>.bin" with the compiled code's bytes. It is
// written under a temporary name and appears only when complete; false
// when it could not be written, which ends the machine-code files.
bool Emitter::emit_binary(KrnProgram *p, KrnTarget *target) {
  char name[255];
  const int l = std::snprintf(name, sizeof name, "%s_%s.bin", p->name, krn_target_get_name(target));
  if (l <= 0) {
    krn_debug_print(1, __FILE__, "", __LINE__, "assertion failed: l > 0");
    std::abort();
  }
  if (static_cast<size_t>(l) >= sizeof name) {
    std::fprintf(stderr, "Could not write output file: %s\n", name);
    return false;
  }
  tool_output::OutputFile file(name, true);
  if (!file.open()) {
    std::fprintf(stderr, "Could not write output file: %s\n", name);
    return false;
  }
  const KrnCompileResult result = krn_program_compile_for_target(p, target);
  if (!KRN_COMPILE_RESULT_IS_SUCCESSFUL(result)) {
    std::fprintf(stderr, "Failed to compile assembly for '%s'\n", p->name);
    compile_failed_ = true;
    return true;
  }
  std::fwrite(p->code, 1, static_cast<size_t>(p->code_size), file.stream());
  if (!file.commit()) {
    std::fprintf(stderr, "Could not write output file: %s\n", name);
    return false;
  }
  return true;
}

void Emitter::write_binary(std::span<KrnProgram *const> programs) {
  write_assembly(programs);
  KrnTarget *target = krn_target_get_by_name(s_.target ? s_.target->c_str() : nullptr);
  for (KrnProgram *p : programs) {
    if (!emit_binary(p, target)) {
      write_failed_ = true;
      break;
    }
  }
}

}  // namespace krnc
