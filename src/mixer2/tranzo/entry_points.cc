// The nine entry points a frei0r host binds by name, the same for every
// transition; what differs is the one description each plug-in defines.
#include "frei0r_api.h"

#include <cmath>
#include <cstdlib>

#include "blend.h"
#include "frame_ops.h"
#include "transition.h"

#ifdef _WIN32
// A DLL exports what is marked for export, and then nothing else.
#define TRANZO_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the names unmangled so the host's lookup finds them, and default visibility
// keeps them exported even when the build hides symbols.
#define TRANZO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr const char *kAuthor = "Telixa developers";
constexpr int kPluginMajor = 0;
constexpr int kPluginMinor = 1;

// A sixteenth of the chosen length, rounded down: 1920 × 1080 gives 67 for the smaller side. A
// length under 16 gives 0, which f0r_construct treats as no border. The radius counts for kRadius
// alone.
int border_width(tranzo::Border border, unsigned width, unsigned height, int radius) {
  switch (border) {
    case tranzo::Border::kNone: return 0;
    case tranzo::Border::kSmallerSide: return static_cast<int>((width < height ? width : height) / 16);
    case tranzo::Border::kWidth: return static_cast<int>(width / 16);
    case tranzo::Border::kHeight: return static_cast<int>(height / 16);
    case tranzo::Border::kRadius: return radius / 16;
  }
  return 0;
}

// The rounded half diagonal, in single precision.
int half_diagonal(unsigned width, unsigned height) {
  // Adding 0.5 before the truncating cast rounds to nearest: 1920 × 1080 has a diagonal of about
  // 2202.9, so 1101.45 + 0.5 becomes 1101.
  return static_cast<int>(hypotf(static_cast<float>(width), static_cast<float>(height)) * 0.5f +
                          0.5f);
}

}  // namespace

TRANZO_EXPORT int f0r_init(void) { return 1; }

TRANZO_EXPORT void f0r_deinit(void) {}

TRANZO_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t *info) {
  info->name = tranzo::kTransition.name;
  info->author = kAuthor;
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = tranzo::kTransition.color_model;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = kPluginMajor;
  info->minor_version = kPluginMinor;
  // Must agree with the parameter functions below, which ignore any index but 0.
  info->num_params = 1;
  info->explanation = tranzo::kTransition.explanation;
}

TRANZO_EXPORT void f0r_get_param_info(f0r_param_info_t *info, int param_index) {
  if (param_index != 0) return;
  info->name = "position";
  info->type = F0R_PARAM_DOUBLE;
  info->explanation = tranzo::kTransition.param_explanation;
}

TRANZO_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  const tranzo::Transition &t = tranzo::kTransition;
  const int radius = t.border == tranzo::Border::kRadius ? half_diagonal(width, height) : 0;
  const int border = border_width(t.border, width, height, radius);
  // One block: the record, its edge table, then the blend's weights at the
  // next 16-byte boundary.
  const size_t table_end = sizeof(tranzo::Instance) + sizeof(int) * static_cast<size_t>(border);
  // Rounds up to a multiple of 16: a table_end of 100 gives 112, and 112 stays 112. The weights
  // are read as 16-bit integers or floats, so they need an aligned start.
  const size_t weights_at = (table_end + 15) / 16 * 16;
  // Zeroed memory matters: with a border of 0 the edge and blend fields are never assigned below.
  void *block = std::calloc(1, weights_at + tranzo::blend_weights_size(border));
  if (block == nullptr) return nullptr;
  auto *instance = static_cast<tranzo::Instance *>(block);
  instance->width = width;
  instance->height = height;
  instance->position = 0.0;
  instance->border = border;
  instance->scale = border * border;
  instance->radius = radius;
  if (border > 0) {
    instance->edge = reinterpret_cast<int *>(instance + 1);
    // The edge table has to be filled first, since the blend weights are computed from it.
    tranzo::fill_edge_table(instance->edge, border);
    instance->blend = static_cast<char *>(block) + weights_at;
    tranzo::fill_blend_weights(instance->blend, instance->edge, border);
  }
  return instance;
}

// The tables live in the same block as the record, so one free releases everything; a null
// instance from a failed construct is accepted too.
TRANZO_EXPORT void f0r_destruct(f0r_instance_t instance) { std::free(instance); }

TRANZO_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
  if (param_index != 0) return;
  // Stored as given, without clamping to a range; the next update reads it.
  static_cast<tranzo::Instance *>(instance)->position = *static_cast<const double *>(param);
}

TRANZO_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
  if (param_index != 0) return;
  *static_cast<double *>(param) = static_cast<const tranzo::Instance *>(instance)->position;
}

TRANZO_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t *in1,
                               const uint32_t *in2, const uint32_t * /*in3*/, uint32_t *out) {
  tranzo::kTransition.update(*static_cast<const tranzo::Instance *>(instance), in1, in2, out);
  // Streamed stores are weakly ordered, so the fence must come after the last of them and before
  // the host, perhaps on another thread, is told the frame is done.
  tranzo::finish_writes();
}
