// What the element units share inside the library.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

void _tlx_element_base_class_init(gpointer g_class);
// Installs the default state, event, query and message handlers.
void _tlx_element_class_init_runtime(TlxElementClass *klass);
void _tlx_element_emit_pad_added(TlxElement *element, TlxPad *pad);
void _tlx_element_emit_pad_removed(TlxElement *element, TlxPad *pad);

G_END_DECLS

G_BEGIN_DECLS
// Handles a message a child of the bin posted; forwards it upward unless the
// bin keeps it. Takes message.
gboolean _tlx_bin_handle_child_message(TlxElement *bin, TlxMessage *message);
// Drops the element's bus, clock and contexts (dispose).
void _tlx_element_release_runtime(TlxElement *element);
G_END_DECLS

// Defines an abstract element type whose instance init is given the class
// of the instance being made: init(self, klass). A base class finds its
// subclass's pad templates there; G_DEFINE_ABSTRACT_TYPE's init only sees
// the base class itself while the base's part of the instance is set up.
#define TLX_DEFINE_ABSTRACT_ELEMENT_TYPE(TypeName, type_name)                                          \
  static void type_name##_class_init(TypeName##Class *klass);                                        \
  static void type_name##_init(TypeName *self, TlxElementClass *klass);                              \
  static gpointer type_name##_parent_class = nullptr;                                                \
  static void type_name##_class_intern_init(gpointer klass, gpointer) {                              \
    type_name##_parent_class = g_type_class_peek_parent(klass);                                      \
    type_name##_class_init(static_cast<TypeName##Class *>(klass));                                   \
  }                                                                                                  \
  static void type_name##_instance_intern_init(GTypeInstance *instance, gpointer klass) {            \
    type_name##_init(reinterpret_cast<TypeName *>(instance), static_cast<TlxElementClass *>(klass)); \
  }                                                                                                  \
  GType type_name##_get_type(void) {                                                                 \
    static gsize id = 0;                                                                             \
    if (g_once_init_enter(&id)) {                                                                    \
      GType type = g_type_register_static_simple(                                                    \
          TLX_TYPE_ELEMENT, g_intern_static_string(#TypeName), sizeof(TypeName##Class),              \
          type_name##_class_intern_init, sizeof(TypeName), type_name##_instance_intern_init,         \
          G_TYPE_FLAG_ABSTRACT);                                                                     \
      g_once_init_leave(&id, type);                                                                  \
    }                                                                                                \
    return id;                                                                                       \
  }
