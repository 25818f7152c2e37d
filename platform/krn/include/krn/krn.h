/* The SIMD compiler library: kernel descriptions are parsed or built into
 * programs, checked, run by a reference emulator, compiled for a target (C
 * text, or an executing block interpreter) and stored as bytecode. Plain C99
 * so that generated C and C++ code can include it. */
#ifndef KRN_KRN_H_INCLUDED
#define KRN_KRN_H_INCLUDED

#include <stddef.h>
#include <string.h>

#include <krn/krntypes.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

#define KRN_VERSION_STRING "0.4.42"

/* Variable slots, in fixed order: destinations, sources, accumulators,
 * constants, parameters, temporaries. */
enum {
  KRN_VAR_D1 = 0, KRN_VAR_D2, KRN_VAR_D3, KRN_VAR_D4,
  KRN_VAR_S1 = 4, KRN_VAR_S2, KRN_VAR_S3, KRN_VAR_S4,
  KRN_VAR_S5, KRN_VAR_S6, KRN_VAR_S7, KRN_VAR_S8,
  KRN_VAR_A1 = 12, KRN_VAR_A2, KRN_VAR_A3, KRN_VAR_A4,
  KRN_VAR_C1 = 16, KRN_VAR_C2, KRN_VAR_C3, KRN_VAR_C4,
  KRN_VAR_C5, KRN_VAR_C6, KRN_VAR_C7, KRN_VAR_C8,
  KRN_VAR_P1 = 24, KRN_VAR_P2, KRN_VAR_P3, KRN_VAR_P4,
  KRN_VAR_P5, KRN_VAR_P6, KRN_VAR_P7, KRN_VAR_P8,
  KRN_VAR_T1 = 32, KRN_VAR_T2, KRN_VAR_T3, KRN_VAR_T4,
  KRN_VAR_T5, KRN_VAR_T6, KRN_VAR_T7, KRN_VAR_T8,
  KRN_VAR_T9, KRN_VAR_T10, KRN_VAR_T11, KRN_VAR_T12,
  KRN_VAR_T13, KRN_VAR_T14, KRN_VAR_T15, KRN_VAR_T16
};

#define KRN_N_VARIABLES 64 /* executor slots; 48 of them are variables */
#define KRN_N_USED_VARIABLES 48
#define KRN_N_INSNS 100
#define KRN_STATIC_OPCODE_N_SRC 3
#define KRN_STATIC_OPCODE_N_DEST 2

/* Variable classes, as stored in KrnVariable.vartype. */
typedef enum {
  KRN_VAR_TYPE_NONE = 0,
  KRN_VAR_TYPE_DEST,
  KRN_VAR_TYPE_SRC,
  KRN_VAR_TYPE_ACCUMULATOR,
  KRN_VAR_TYPE_CONST,
  KRN_VAR_TYPE_PARAM,
  KRN_VAR_TYPE_TEMP
} KrnVarType;

/* Parameter value types, as stored in KrnVariable.param_type. */
typedef enum {
  KRN_PARAM_TYPE_INT = 0,
  KRN_PARAM_TYPE_FLOAT = 1,
  KRN_PARAM_TYPE_INT64 = 2,
  KRN_PARAM_TYPE_DOUBLE = 3
} KrnParamType;

/* Opcode flag bits. */
#define KRN_STATIC_OPCODE_ACCUMULATOR 1 /* destination is an accumulator */
#define KRN_STATIC_OPCODE_FLOAT_SRC 2   /* sources are floating point */
#define KRN_STATIC_OPCODE_FLOAT_DEST 4  /* results are floating point */
#define KRN_STATIC_OPCODE_SCALAR 8      /* not meaningful on plain array sources */

/* Instruction flag bits. */
#define KRN_INSN_FLAG_SWAP 1 /* sources 1 and 2 trade places */

typedef struct _KrnExecutor KrnExecutor;
typedef struct _KrnProgram KrnProgram;
typedef struct _KrnCode KrnCode;
typedef struct _KrnTarget KrnTarget;
typedef void (*KrnExecutorFunc) (KrnExecutor *ex);

typedef struct _KrnStaticOpcode {
  char name[16];
  unsigned int flags;
  int dest_size[KRN_STATIC_OPCODE_N_DEST]; /* bytes; 0 when absent */
  int src_size[KRN_STATIC_OPCODE_N_SRC];   /* bytes; 0 when absent */
  const void *impl;                        /* the library's private operation record */
} KrnStaticOpcode;

typedef struct _KrnOpcodeSet {
  char prefix[8];
  int n_opcodes;
  KrnStaticOpcode *opcodes;
} KrnOpcodeSet;

typedef struct _KrnVariable {
  char *name;      /* NULL when the slot is unused */
  char *type_name; /* C type name, or NULL */
  int size;        /* bytes: 1, 2, 4 or 8; 0 when unused */
  int alignment;   /* bytes; destinations and sources only */
  int vartype;     /* KrnVarType */
  int param_type;  /* KrnParamType; parameters only */
  krn_int64 value; /* constants: the value's bits */
} KrnVariable;

typedef struct _KrnInstruction {
  KrnStaticOpcode *opcode;
  int dest_args[KRN_STATIC_OPCODE_N_DEST]; /* slot indices; 0 when absent */
  int src_args[KRN_STATIC_OPCODE_N_SRC];   /* slot indices; 0 when absent */
  unsigned int flags;                      /* KRN_INSN_FLAG_* */
} KrnInstruction;

struct _KrnProgram {
  char *name;
  char *backup_name;      /* named backup function of the source, or NULL */
  char *init_function;    /* init function named by the source file, or NULL */
  KrnExecutorFunc backup_func;
  KrnVariable vars[KRN_N_VARIABLES];
  KrnInstruction insns[KRN_N_INSNS];
  int n_insns;
  int is_2d;
  int constant_n; /* 0: n is given at run time */
  int n_multiple; /* 0: not set */
  int n_minimum;
  int n_maximum;
  int constant_m; /* 0: m is given at run time */
  KrnExecutorFunc code_exec; /* never NULL after a compile */
  krn_uint8 *code;           /* the last compile's code bytes */
  int code_size;
  char *asm_code;            /* the last compile's text */
  char *error_msg;           /* set on every failed compile */
  void *priv;                /* the library's own state */
};

struct _KrnCode {
  char *name;
  KrnExecutorFunc exec; /* never NULL */
  krn_uint8 *code;
  int code_size;
  void *priv;
};

struct _KrnExecutor {
  KrnProgram *program; /* NULL when arrays[KRN_VAR_A2] holds a KrnCode */
  int n;
  int m;
  void *arrays[KRN_N_VARIABLES];
  int params[KRN_N_VARIABLES]; /* strides of arrays; parameter words (high word 8 slots on) */
  int accumulators[4];
};

#define KRN_EXECUTOR_M(ex) ((ex)->m)

/* The double whose bits an executor carries in two parameter words: the low
 * word in the parameter's slot, the high word eight slots further on. */
static inline double krn_double_from_words (int low, int high)
{
  krn_uint64 bits = ((krn_uint64) (krn_uint32) high << 32) | (krn_uint32) low;
  double value;
  memcpy (&value, &bits, sizeof value);
  return value;
}

/* Compile results: below 0x100 success, from 0x100 code generation failed,
 * from 0x200 the program itself is ill-formed. */
typedef enum {
  KRN_COMPILE_RESULT_OK = 0,
  KRN_COMPILE_RESULT_UNKNOWN_COMPILE = 0x100,
  KRN_COMPILE_RESULT_MISSING_RULE = 0x101,
  KRN_COMPILE_RESULT_UNKNOWN_PARSE = 0x200,
  KRN_COMPILE_RESULT_PARSE = 0x201,
  KRN_COMPILE_RESULT_VARIABLE = 0x202
} KrnCompileResult;

#define KRN_COMPILE_RESULT_IS_SUCCESSFUL(x) ((x) < 0x100)
#define KRN_COMPILE_RESULT_IS_FATAL(x) ((x) >= 0x200)

/* Flags of the "c" target. */
#define KRN_TARGET_C_C99 1     /* plain C99 only */
#define KRN_TARGET_C_BARE 2    /* the body alone, without a function head */
#define KRN_TARGET_C_NOEXEC 4  /* over the direct arguments, not an executor */

typedef struct _KrnParseError {
  const char *source;
  int line_number;
  const char *text;
} KrnParseError;

typedef struct _KrnBytecode {
  krn_uint8 *bytes;
  int length; /* never 0 */
} KrnBytecode;

/* Run-once guard for lazily compiled executors; safe across threads. */
typedef struct _KrnOnce {
  int inited;
  void *value;
} KrnOnce;
#define KRN_ONCE_INIT { 0, NULL }

/* Library */
void krn_init (void);
const char *krn_version_string (void);
void krn_debug_print (int level, const char *file, const char *func, int line,
                      const char *format, ...)
#if defined(__GNUC__) && defined(__MINGW32__)
    /* The library is built with the C99 printf family on Windows, whatever
       the caller's runtime default. */
    __attribute__((format(gnu_printf, 5, 6)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
int krn_debug_get_level (void);
void krn_debug_set_level (int level);

/* Parser */
int krn_parse (const char *code, KrnProgram ***programs);
int krn_parse_full (const char *code, KrnProgram ***programs, char **log);
int krn_parse_code (const char *code, KrnProgram ***programs, int *n_programs,
                    KrnParseError ***errors, int *n_errors);
void krn_parse_error_freev (KrnParseError **errors);
const char *krn_parse_get_init_function (KrnProgram *program);

/* Program builder */
KrnProgram *krn_program_new (void);
KrnProgram *krn_program_new_from_static_bytecode (const krn_uint8 *bytecode);
void krn_program_free (KrnProgram *p);
void krn_program_set_name (KrnProgram *p, const char *name);
const char *krn_program_get_name (KrnProgram *p);
void krn_program_set_2d (KrnProgram *p);
void krn_program_set_constant_n (KrnProgram *p, int n);
void krn_program_set_n_multiple (KrnProgram *p, int value);
void krn_program_set_n_minimum (KrnProgram *p, int value);
void krn_program_set_n_maximum (KrnProgram *p, int value);
void krn_program_set_constant_m (KrnProgram *p, int m);
void krn_program_set_backup_function (KrnProgram *p, KrnExecutorFunc func);
void krn_program_set_backup_name (KrnProgram *p, const char *name);
int krn_program_add_destination (KrnProgram *p, int size, const char *name);
int krn_program_add_destination_full (KrnProgram *p, int size, const char *name,
                                      const char *type_name, int alignment);
int krn_program_add_source (KrnProgram *p, int size, const char *name);
int krn_program_add_source_full (KrnProgram *p, int size, const char *name,
                                 const char *type_name, int alignment);
int krn_program_add_accumulator (KrnProgram *p, int size, const char *name);
int krn_program_add_constant (KrnProgram *p, int size, int value, const char *name);
int krn_program_add_constant_int64 (KrnProgram *p, int size, krn_int64 value, const char *name);
int krn_program_add_constant_float (KrnProgram *p, int size, float value, const char *name);
int krn_program_add_parameter (KrnProgram *p, int size, const char *name);
int krn_program_add_parameter_float (KrnProgram *p, int size, const char *name);
int krn_program_add_parameter_int64 (KrnProgram *p, int size, const char *name);
int krn_program_add_parameter_double (KrnProgram *p, int size, const char *name);
int krn_program_add_temporary (KrnProgram *p, int size, const char *name);
int krn_program_find_variable_by_name (KrnProgram *p, const char *name);
void krn_program_append_2 (KrnProgram *p, const char *opcode, unsigned int flags,
                           int arg0, int arg1, int arg2, int arg3);
void krn_program_append (KrnProgram *p, const char *opcode, int d, int s1, int s2);
void krn_program_append_ds (KrnProgram *p, const char *opcode, int d, int s1);
void krn_program_append_str (KrnProgram *p, const char *opcode, const char *d,
                             const char *s1, const char *s2);
void krn_program_append_dds_str (KrnProgram *p, const char *opcode, const char *d1,
                                 const char *d2, const char *s1, const char *s2);
void krn_program_reset (KrnProgram *p);

/* Compilation */
KrnCompileResult krn_program_compile (KrnProgram *p);
KrnCompileResult krn_program_compile_for_target (KrnProgram *p, KrnTarget *target);
KrnCompileResult krn_program_compile_full (KrnProgram *p, KrnTarget *target, unsigned int flags);
KrnCompileResult krn_program_check (KrnProgram *p); /* sets error_msg when ill-formed */
const char *krn_program_get_asm_code (KrnProgram *p);
const char *krn_program_get_error (KrnProgram *p);
KrnCode *krn_program_take_code (KrnProgram *p);
void krn_code_free (KrnCode *code);

/* Bytecode */
KrnBytecode *krn_bytecode_from_program (KrnProgram *p);
void krn_bytecode_free (KrnBytecode *bytecode);

/* Targets */
KrnTarget *krn_target_get_by_name (const char *name);
KrnTarget *krn_target_get_default (void);
const char *krn_target_get_name (KrnTarget *target);
unsigned int krn_target_get_default_flags (KrnTarget *target);
const char *krn_target_get_flag_name (KrnTarget *target, int bit);
const char *krn_target_get_asm_preamble (const char *target_name);
int krn_target_get_executable (KrnTarget *target);
const char *krn_target_c_get_typedefs (void);
/* The name generated C gives a variable slot (0 to KRN_N_USED_VARIABLES - 1):
   "d1".."d4", "s1".."s8", "a1".."a4", "c1".."c8", "p1".."p8", "t1".."t16". */
const char *krn_target_c_get_variable_name (int slot);

/* Running */
void krn_executor_emulate (KrnExecutor *ex);
int krn_executor_get_accumulator (KrnExecutor *ex, int var);
void krn_executor_run (KrnExecutor *ex);
int krn_once_enter (KrnOnce *once, void **value);
void krn_once_leave (KrnOnce *once, void *value);

/* Opcodes */
KrnOpcodeSet *krn_opcode_set_get (const char *name);
KrnStaticOpcode *krn_opcode_find (KrnOpcodeSet *set, const char *name);

/* Machine */
void krn_get_data_cache_sizes (int *level1, int *level2, int *level3);
void krn_get_cpu_family_model_stepping (int *family, int *model, int *stepping);
const char *krn_get_cpu_name (void);

#ifdef __cplusplus
}
#endif

#endif /* KRN_KRN_H_INCLUDED */
