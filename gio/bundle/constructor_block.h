// The start-up support the generated C source carries, since GLib does not
// install one: G_DEFINE_CONSTRUCTOR(f) and G_DEFINE_DESTRUCTOR(f) declare a
// function run when the program or library is loaded or unloaded, and
// G_HAS_CONSTRUCTORS says whether the compiler can.
#pragma once

namespace bundle {

// The text is a raw string, so its backslashes and quotes reach the generated source as they
// stand; it ends at the first closing parenthesis followed by a double quote, a pair the text must
// never contain. The include guard lets several copies meet in one translation unit. With a
// compiler outside the three branches no constructor macro is defined, so a user of the block
// tests G_HAS_CONSTRUCTORS first. For example, with _MSC_VER and _M_IX86 defined,
// G_DEFINE_DESTRUCTOR(f) makes f_register, which passes f to atexit, a pointer f_at_load to it,
// and the linker directive /include:_f_at_load.
inline constexpr const char *kConstructorBlock = R"(#ifndef __G_CONSTRUCTOR_H__
#define __G_CONSTRUCTOR_H__

/*
 * Functions run when the program or library holding them is loaded
 * (G_DEFINE_CONSTRUCTOR) or unloaded (G_DEFINE_DESTRUCTOR). Each macro
 * declares the function; the function itself follows it.
 */

#if defined (__GNUC__) || defined (__clang__)

#define G_HAS_CONSTRUCTORS 1
#define G_DEFINE_CONSTRUCTOR(_func) static void __attribute__ ((constructor)) _func (void);
#define G_DEFINE_DESTRUCTOR(_func) static void __attribute__ ((destructor)) _func (void);

#elif defined (_MSC_VER)

/*
 * The C runtime calls every function pointer placed in the .CRT$XCU section
 * at start-up; the /include directive keeps the linker from dropping it. A
 * destructor is registered with atexit by such a start-up function.
 */
#include <stdlib.h>

#define G_HAS_CONSTRUCTORS 1

#if defined (_M_IX86)
#define G_MSVC_SYMBOL_PREFIX "_"
#else
#define G_MSVC_SYMBOL_PREFIX ""
#endif

#define G_DEFINE_CONSTRUCTOR(_func) G_MSVC_CTOR (_func, G_MSVC_SYMBOL_PREFIX)
#define G_DEFINE_DESTRUCTOR(_func) G_MSVC_DTOR (_func, G_MSVC_SYMBOL_PREFIX)

#define G_MSVC_CTOR(_func, _sym_prefix) \
  static void _func (void); \
  __pragma (section (".CRT$XCU", read)) \
  __declspec (allocate (".CRT$XCU")) void (*_func ## _at_load) (void) = _func; \
  __pragma (comment (linker, "/include:" _sym_prefix # _func "_at_load"))

#define G_MSVC_DTOR(_func, _sym_prefix) \
  static void _func (void); \
  static void _func ## _register (void) { atexit (_func); } \
  __pragma (section (".CRT$XCU", read)) \
  __declspec (allocate (".CRT$XCU")) void (*_func ## _at_load) (void) = _func ## _register; \
  __pragma (comment (linker, "/include:" _sym_prefix # _func "_at_load"))

#elif defined (__SUNPRO_C)

/* Sun's compiler names the functions in pragmas placed before them. */
#define G_HAS_CONSTRUCTORS 1
#define G_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA 1
#define G_DEFINE_DESTRUCTOR_NEEDS_PRAGMA 1
#define G_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(_func) init(_func)
#define G_DEFINE_CONSTRUCTOR(_func) static void _func (void);
#define G_DEFINE_DESTRUCTOR_PRAGMA_ARGS(_func) fini(_func)
#define G_DEFINE_DESTRUCTOR(_func) static void _func (void);

#endif

#endif /* __G_CONSTRUCTOR_H__ */
)";

}  // namespace bundle
