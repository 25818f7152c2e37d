// Counted records: reference counting, copies and copy-on-write.
#include <tlx/miniobject.h>

// Implements atomic reference counting with copy-on-write for plain structs. An object starts with
// one reference, owned by its creator, and the unref that takes the count to zero calls the free
// function. A count of one means writable; tlx_mini_object_make_writable relies on this to decide
// whether to copy. The pointer-swapping helpers count atomically but do not guard the pointer
// itself.
void tlx_mini_object_init(TlxMiniObject *obj, guint flags, GType type, TlxMiniObjectCopyFunction copy,
                          TlxMiniObjectFreeFunction free) {
  obj->type = type;
  obj->refcount = 1;
  obj->flags = flags;
  obj->copy = copy;
  obj->free = free;
}

TlxMiniObject *tlx_mini_object_ref(TlxMiniObject *obj) {
  g_return_val_if_fail(obj != nullptr, nullptr);
  g_atomic_int_inc(&obj->refcount);
  return obj;
}

void tlx_mini_object_unref(TlxMiniObject *obj) {
  g_return_if_fail(obj != nullptr);
  g_return_if_fail(g_atomic_int_get(&obj->refcount) > 0);
  // Only one thread can see the count reach zero, so the free function runs once.
  if (g_atomic_int_dec_and_test(&obj->refcount)) {
    if (obj->free) obj->free(obj);
  }
}

TlxMiniObject *tlx_mini_object_copy(const TlxMiniObject *obj) {
  g_return_val_if_fail(obj != nullptr, nullptr);
  g_return_val_if_fail(obj->copy != nullptr, nullptr);
  return obj->copy(obj);
}

gboolean tlx_mini_object_is_writable(const TlxMiniObject *obj) {
  g_return_val_if_fail(obj != nullptr, FALSE);
  return g_atomic_int_get(&obj->refcount) == 1;
}

// Consumes the caller's reference and returns one to use in its place, either the same object or a
// private copy.
TlxMiniObject *tlx_mini_object_make_writable(TlxMiniObject *obj) {
  g_return_val_if_fail(obj != nullptr, nullptr);
  if (tlx_mini_object_is_writable(obj)) return obj;
  TlxMiniObject *copy = tlx_mini_object_copy(obj);
  tlx_mini_object_unref(obj);
  return copy;
}

gboolean tlx_mini_object_replace(TlxMiniObject **olddata, TlxMiniObject *newdata) {
  g_return_val_if_fail(olddata != nullptr, FALSE);
  if (*olddata == newdata) return FALSE;
  // Referenced before the old object goes, as that one might hold the last reference to the new.
  if (newdata) tlx_mini_object_ref(newdata);
  TlxMiniObject *old = *olddata;
  *olddata = newdata;
  if (old) tlx_mini_object_unref(old);
  return TRUE;
}

gboolean tlx_mini_object_take(TlxMiniObject **olddata, TlxMiniObject *newdata) {
  g_return_val_if_fail(olddata != nullptr, FALSE);
  if (*olddata == newdata) {
    // The slot already owns a reference, so the one passed in is surplus.
    if (newdata) tlx_mini_object_unref(newdata);
    return FALSE;
  }
  TlxMiniObject *old = *olddata;
  *olddata = newdata;
  if (old) tlx_mini_object_unref(old);
  return TRUE;
}

void tlx_clear_mini_object(TlxMiniObject **object_ptr) {
  g_return_if_fail(object_ptr != nullptr);
  TlxMiniObject *obj = *object_ptr;
  *object_ptr = nullptr;
  // The slot is already null here, so a free function that looks at it finds no dying object.
  if (obj) tlx_mini_object_unref(obj);
}
