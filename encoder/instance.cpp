// The encoder entry: create and destroy of an instance with its plugins,
// and the plugin calls of every frame.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "core/alloc.h"
#include "core/cpu.h"
#include "core/init_state.h"
#include "core/quant_matrix.h"
#include "encoder/encoder.h"
#include "encoder/motion/search.h"
#include "picture/utilities.h"

namespace qelt {

namespace {

// Builds and tears down encoder instances, and carries frame data between the encoder and its
// plugins. Creation checks the parameters, copies the zones, opens the plugins and only then
// allocates buffers, because the plugins' answers in plugin_needs decide which buffers exist.
// Memory comes zero-filled, so a creation that fails halfway can go through the same release path
// as a finished instance. For a frame, dispatch_plugins fills one record from the instance and the
// frame, passes it to the plugins in list order and stores back what they changed. The C entry
// point at the end routes operations to these functions and to the frame encoder.
constexpr uint32_t kAlign = 64;

// Takes one allocation from the test countdown: false when it is to fail.
bool allocation_allowed() {
    int32_t &countdown = encoder_test_seams.alloc_countdown;
    // A negative countdown means no limit. A countdown of 2 lets two allocations pass and fails
    // the third, which also takes the counter from 0 to -1, so later allocations succeed again:
    // one failure is injected per setting.
    if (countdown < 0) return true;
    return countdown-- > 0;
}

// count x size zero-filled bytes, aligned; null when the product does not
// fit the allocator's size or the heap is exhausted.
void *alloc_zeroed(uint64_t count, uint64_t size) {
    // The division tests for overflow without multiplying first, and the size test keeps it from
    // dividing by zero. For 4-byte records the largest count let through is 1073741823. The limit
    // is 32 bits because alloc_aligned is given a uint32_t.
    if (size && count > UINT32_MAX / size) return nullptr;
    const uint64_t bytes = count * size;
    if (!allocation_allowed()) return nullptr;
    void *p = alloc_aligned(uint32_t(bytes), kAlign);
    if (p) std::memset(p, 0, size_t(bytes));
    return p;
}

// Constructors are not run; the records start as zero bytes. Code here counts on that: pointers
// not yet filled in read as null during cleanup.
template <class T> T *alloc_records(uint64_t count) { return static_cast<T *>(alloc_zeroed(count, sizeof(T))); }

bool alloc_picture(const EncoderInstance *in, PlanarImage *img) {
    if (!allocation_allowed()) return false;
    return planar_image_alloc(img, uint32_t(in->geometry.padded_width), uint32_t(in->geometry.padded_height)) == 0;
}

uint64_t macroblock_count(const EncoderInstance *in) {
    return uint64_t(in->geometry.mb_columns) * uint64_t(in->geometry.mb_rows);
}

bool alloc_luma_plane(const EncoderInstance *in, PlanarImage *img) {
    if (!allocation_allowed()) return false;
    return planar_image_alloc_luma(img, uint32_t(in->geometry.padded_width), uint32_t(in->geometry.padded_height)) == 0;
}

// Also takes a frame that alloc_frame gave up on halfway. The geometry must still be the one the
// planes were allocated with, since the stride is passed along to free them.
void free_frame(const EncoderInstance *in, EncoderFrame *f) {
    if (!f) return;
    for (PlanarImage *p : {&f->picture, &f->halfpel_h, &f->halfpel_v, &f->halfpel_hv})
        planar_image_free(p, uint32_t(in->geometry.padded_width));
    free_aligned(f->macroblocks);
    free_aligned(f->mb_states);
    free_aligned(f->analysis);
    free_aligned(f);
}

// A frame record with its macroblocks, its picture and its half-sample
// planes.
EncoderFrame *alloc_frame(const EncoderInstance *in) {
    auto *f = alloc_records<EncoderFrame>(1);
    if (!f) return nullptr;
    // Zero would be a possible rounding value, so the zero fill cannot stand for "no half-sample
    // planes made yet"; -1 matches neither rounding type.
    f->halfpel_rounding = -1;
    f->macroblocks = alloc_records<Macroblock>(macroblock_count(in));
    f->mb_states = alloc_records<EncoderMacroblock>(macroblock_count(in));
    f->analysis = alloc_records<AnalysedMacroblock>(macroblock_count(in));
    if (!f->macroblocks || !f->mb_states || !f->analysis || !alloc_picture(in, &f->picture) ||
        !alloc_luma_plane(in, &f->halfpel_h) || !alloc_luma_plane(in, &f->halfpel_v) ||
        !alloc_luma_plane(in, &f->halfpel_hv)) {
        free_frame(in, f);
        return nullptr;
    }
    return f;
}

// Lets allocation and freeing walk the source copies by index. i must be below kInstancePictures,
// which has to grow together with the array.
PlanarImage *instance_pictures(EncoderInstance *in, int i) {
    PlanarImage *all[] = {&in->source_copy, &in->source_copy_bvop};
    return all[i];
}
constexpr int kInstancePictures = 2;

// The prediction picture's planes begin this many bytes further into their
// blocks than a picture's: half a page off the frames' pictures, whose
// planes share their place in a page. Each macroblock's prediction is
// stored just before the same macroblock of the current picture is read
// for its residual, and a read at the place in a page of a pending store
// waits for it.
constexpr uint32_t kPredictionStagger = 2048;

bool alloc_prediction(const EncoderInstance *in, PlanarImage *img) {
    if (!allocation_allowed()) return false;
    const uint32_t pw = uint32_t(in->geometry.padded_width);
    // Rows enough for the stagger in the luma plane and in the chroma
    // planes, at half the width and half the rows.
    const uint32_t rows = 2 * ((2 * kPredictionStagger + pw - 1) / pw);
    if (planar_image_alloc(img, pw, uint32_t(in->geometry.padded_height) + rows) != 0) return false;
    // From here on the plane pointers are no longer the ones the allocator returned, so this
    // picture must be freed through free_prediction and not by planar_image_free directly. With pw
    // = 800, rows is 2 * (4895 / 800) = 12: the luma plane gains 9600 bytes, and each chroma plane
    // 6 rows of 400, or 2400 bytes, both above the 2048 needed.
    for (uint8_t **plane : {&img->y_plane, &img->u_plane, &img->v_plane}) *plane += kPredictionStagger;
    return true;
}

void free_prediction(const EncoderInstance *in, PlanarImage *img) {
    // A null luma plane means the prediction was not allocated. Subtracting the stagger from it
    // would turn null into a wild pointer and pass that on to be freed.
    if (!img->y_plane) return;
    for (uint8_t **plane : {&img->y_plane, &img->u_plane, &img->v_plane}) *plane -= kPredictionStagger;
    planar_image_free(img, uint32_t(in->geometry.padded_width));
}

// Everything the instance holds but the plugin and zone copies, the matrix
// set and the record itself; safe on a partly built instance.
void free_buffers(EncoderInstance *in) {
    const uint32_t p = uint32_t(in->geometry.padded_width);
    // The arrays are tested before their loops because max_bvop_run is set long before they are
    // allocated. The queue holds one entry more than the longest B-VOP run, hence the <= here and
    // the < below.
    if (in->input_queue)
        for (int32_t i = 0; i <= in->max_bvop_run; ++i)
            planar_image_free(&in->input_queue[i].picture, p);
    free_aligned(in->input_queue);
    if (in->bvops)
        for (int32_t i = 0; i < in->max_bvop_run; ++i)
            free_frame(in, in->bvops[i]);
    free_aligned(in->bvops);
    for (int i = 0; i < kInstancePictures; ++i)
        planar_image_free(instance_pictures(in, i), p);
    free_prediction(in, &in->prediction);
    free_frame(in, in->current_frame);
    free_frame(in, in->reference_frame);
    free_aligned(in->search_scratch);
    free_aligned(in->quant_change_map);
}

// CLOSE to every plugin whose OPEN succeeded, then the rest of the instance.
void release(EncoderInstance *in, PluginDestroyParams *close_record) {
    free_buffers(in);
    // plugin_count stays 0 until the list is allocated, so the loop never indexes a null list. The
    // zone list is freed only after it, since plugins received its address at OPEN and may still
    // read it during CLOSE. close_record is null when creation failed.
    for (int32_t i = 0; i < in->plugin_count; ++i) {
        const EncoderPlugin &plugin = in->plugin_list[i];
        if (plugin.callback) plugin.callback(plugin.context, PLUGIN_OP_CLOSE, close_record, nullptr);
    }
    free_aligned(in->plugin_list);
    free_aligned(in->quant_matrices);
    free_aligned(in->zone_list);
    free_aligned(in);
}

// The reduced time base of a fixed frame rate; false when the resolution
// does not survive the reduction.
bool reduce_time_base(int32_t *duration, int32_t *resolution) {
    if (*resolution <= 0) return false;
    encoder_reduce_ratio(duration, resolution, 0xFFFF);
    return *resolution > 0;
}

int open_plugins(EncoderInstance *in, const EncoderCreateParams *params) {
    in->plugin_list = alloc_records<EncoderPlugin>(uint64_t(params->plugin_count));
    if (!in->plugin_list) return RESULT_NO_MEMORY;
    in->plugin_count = params->plugin_count;
    for (int32_t i = 0; i < in->plugin_count; ++i) {
        const EncoderPlugin &given = params->plugin_list[i];
        EncoderPlugin &copy = in->plugin_list[i];
        // The callback stays null until OPEN succeeds, and that null is what later loops test to
        // skip a plugin. The context starts as the caller's value and its address goes to OPEN,
        // which may replace it with the plugin's own state.
        copy = {nullptr, given.context};
        if (!given.callback) continue; // no plugin to open
        PluginInfo info{API_VERSION, 0};
        // Needs add up over the plugins, so a buffer is allocated once if at least one of them
        // asks for it. A negative answer leaves the needs unchanged, but the plugin is still
        // offered OPEN.
        if (given.callback(nullptr, PLUGIN_OP_QUERY, &info, nullptr) >= 0) in->plugin_needs |= info.needs;
        PluginCreateParams create{API_VERSION,          in->zone_count,      in->zone_list,
                                  in->geometry.width,   in->geometry.height, in->geometry.mb_columns,
                                  in->geometry.mb_rows, in->frame_duration,  in->time_resolution,
                                  given.context};
        // A refused OPEN does not fail the creation; the plugin is left out of later calls, CLOSE
        // included.
        if (given.callback(nullptr, PLUGIN_OP_OPEN, &create, &copy.context) >= 0) copy.callback = given.callback;
    }
    return 0;
}

// Stops at the first failure and leaves what it has allocated in the instance, where the caller's
// release finds it. It must run after plugin_needs is final, since the quantiser map and the
// source copies depend on it.
int alloc_buffers(EncoderInstance *in) {
    if (in->plugin_needs & PLUGIN_WANTS_QUANT_MAP) {
        in->quant_change_map = alloc_records<int32_t>(macroblock_count(in));
        if (!in->quant_change_map) return RESULT_NO_MEMORY;
    }
    if (!(in->current_frame = alloc_frame(in)) || !(in->reference_frame = alloc_frame(in))) return RESULT_NO_MEMORY;
    if (!(in->quant_matrices = alloc_records<QuantMatrixSet>(1))) return RESULT_NO_MEMORY;
    const bool sources = in->plugin_needs & PLUGIN_WANTS_SOURCE;
    // Without a need for sources the index starts at the end, so neither copy is allocated and
    // their planes stay null.
    for (int i = sources ? 0 : kInstancePictures; i < kInstancePictures; ++i)
        if (!alloc_picture(in, instance_pictures(in, i))) return RESULT_NO_MEMORY;
    if (!alloc_prediction(in, &in->prediction)) return RESULT_NO_MEMORY;
    if (!(in->search_scratch = alloc_records<uint8_t>(uint64_t(search_scratch_bytes(in->geometry.padded_width)))))
        return RESULT_NO_MEMORY;
    if (in->max_bvop_run > 0 && !(in->bvops = alloc_records<EncoderFrame *>(uint64_t(in->max_bvop_run))))
        return RESULT_NO_MEMORY;
    for (int32_t i = 0; i < in->max_bvop_run; ++i)
        if (!(in->bvops[i] = alloc_frame(in))) return RESULT_NO_MEMORY;
    if (!(in->input_queue = alloc_records<InputQueueEntry>(uint64_t(in->max_bvop_run) + 1)))
        return RESULT_NO_MEMORY;
    for (int32_t i = 0; i <= in->max_bvop_run; ++i)
        if (!alloc_picture(in, &in->input_queue[i].picture)) return RESULT_NO_MEMORY;
    return 0;
}

// Points into the image's own planes without copying, so the result is valid only while the image
// lives. The chroma strides are half the luma stride.
ExternalPicture describe(const EncoderInstance *in, const PlanarImage &img) {
    const int32_t p = in->geometry.padded_width;
    return {PIXFMT_PLANAR, {img.y_plane, img.u_plane, img.v_plane, nullptr}, {p, p / 2, p / 2, 0}};
}

// Squared errors can pass 32 bits: a 1920 x 1080 plane that differs by 255 everywhere sums to
// 134835840000, which is reported as 2147483647 and not as a wrapped value.
int32_t saturate32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void fill_post_frame(EncoderInstance *in, const EncoderFrame *f, const PlanarImage *copy, PluginFrameData *data) {
    // Without a source copy there is nothing to compare against, so the three sums keep the zeros
    // dispatch_plugins gave the record. Either the frame's layer flag or a plugin's need turns the
    // measurement on.
    const bool sse = copy && ((f->layer_flags & LAYER_FLAG_MEASURE_SSE) || (in->plugin_needs & PLUGIN_WANTS_SSE));
    if (in->plugin_needs & PLUGIN_WANTS_SOURCE && copy) data->source_copy = describe(in, *copy);
    if (sse) {
        const uint16_t p = uint16_t(in->geometry.padded_width), w = uint16_t(in->geometry.width),
                       h = uint16_t(in->geometry.height);
        data->luma_sse = saturate32(plane_squared_error(copy->y_plane, f->picture.y_plane, p, w, h));
        data->chroma_u_sse =
            saturate32(plane_squared_error(copy->u_plane, f->picture.u_plane, p / 2, w / 2, h / 2));
        data->chroma_v_sse =
            saturate32(plane_squared_error(copy->v_plane, f->picture.v_plane, p / 2, w / 2, h / 2));
    }
    // Plugins see frame types numbered one above the coding types; the report and the quantiser
    // map call use the same offset.
    data->frame_type = f->vop_coding_type + 1;
    data->quantiser = f->quantiser;
    data->picture_flags = f->picture_flags;
    data->layer_flags = f->layer_flags;
    data->search_flags = f->search_flags;
    data->frame_bytes = f->frame_bytes;
    data->intra_mbs = f->intra_mbs;
    data->inter_mbs = f->inter_mbs;
    data->static_mbs = f->static_mbs;
    // Reuses the instance's map to show plugins the dquant stored for each macroblock, overwriting
    // what they wrote into it earlier. The pointer is null unless a plugin asked for the map.
    if (data->quant_map) {
        const uint64_t count = macroblock_count(in);
        for (uint64_t i = 0; i < count; ++i)
            data->quant_map[i] = f->macroblocks[i].dquant;
    }
    EncoderStats &r = data->report;
    r.version = API_VERSION;
    r.coded_type = f->vop_coding_type + 1;
    r.quantiser = f->quantiser;
    r.layer_flags = f->layer_flags;
    r.picture_flags = f->picture_flags;
    r.frame_bytes = f->frame_bytes;
    // Everything that is not texture counts as header. The division rounds down, so 1200 bytes
    // with 8007 texture bits give 1200 - 1000 = 200.
    r.header_bytes = f->frame_bytes - f->texture_bits / 8;
    r.intra_mbs = f->intra_mbs;
    r.inter_mbs = f->inter_mbs;
    r.static_mbs = f->static_mbs;
    r.luma_sse = data->luma_sse;
    r.chroma_u_sse = data->chroma_u_sse;
    r.chroma_v_sse = data->chroma_v_sse;
}

} // namespace

int encoder_create_instance(EncoderCreateParams *params) {
    if (!params || !library_initialised()) return RESULT_FAIL;
    // The version is checked before the other fields are read, because the layout of the rest
    // depends on it. The checks up to the first allocation return without touching
    // params->instance.
    if (!encoder_version_accepted(params->version)) return RESULT_BAD_VERSION;
    const int32_t w = params->width, h = params->height;
    // Even sizes are required because the chroma planes are half the luma size in both directions.
    if (w <= 0 || h <= 0 || (w & 1) || (h & 1) || w > ENCODER_MAX_DIMENSION || h > ENCODER_MAX_DIMENSION)
        return RESULT_FAIL;
    if (params->profile_level < 0 || params->profile_level > 255) return RESULT_FAIL;
    if ((params->zone_count > 0 && !params->zone_list) || (params->plugin_count > 0 && !params->plugin_list))
        return RESULT_FAIL;
    // A duration of 0 or less selects a variable frame rate: duration becomes 0, the caller's
    // resolution is ignored for 25, and the reduction is skipped.
    int32_t duration = std::max(params->frame_duration, 0);
    int32_t resolution = params->frame_duration <= 0 ? 25 : params->time_resolution;
    if (duration > 0 && !reduce_time_base(&duration, &resolution)) return RESULT_FAIL;

    auto *in = alloc_records<EncoderInstance>(1);
    if (!in) {
        params->instance = nullptr;
        return RESULT_NO_MEMORY;
    }
    in->profile_level = params->profile_level;
    in->stream_flags = params->stream_flags;
    if (in->stream_flags & STREAM_FLAG_PACKED) in->stream_flags |= STREAM_FLAG_COMPAT_SIGNATURE;
    in->geometry = frame_geometry(w, h);
    in->frame_duration = duration;
    in->time_resolution = resolution;
    in->max_bvop_run = std::max(params->max_bvop_run, 0);
    in->bvop_quant_scale = std::max(params->bvop_quant_scale, 0);
    in->bvop_quant_offset = params->bvop_quant_offset;
    in->drop_threshold = std::max(params->drop_threshold, 0);
    for (int i = 0; i < 3; ++i) {
        in->quant_floor[i] = params->quant_floor[i] <= 0 ? 2 : params->quant_floor[i];
        in->quant_ceiling[i] = params->quant_ceiling[i] <= 0 ? 31 : params->quant_ceiling[i];
    }
    // Ten seconds between intra frames by default; 250 frames at a variable rate.
    in->intra_period = params->intra_period > 0 ? params->intra_period
                       : duration > 0            ? resolution * 10 / duration
                                                 : 250;

    int result = 0;
    // Zones are copied before the plugins open because OPEN hands them the instance's list, not
    // the caller's. The count is set only once the copy exists, so loops over zones never meet a
    // null list.
    if (params->zone_count > 0) {
        in->zone_list = alloc_records<EncoderZone>(uint64_t(params->zone_count));
        if (!in->zone_list) result = RESULT_NO_MEMORY;
        else {
            std::memcpy(in->zone_list, params->zone_list, size_t(params->zone_count) * sizeof(EncoderZone));
            in->zone_count = params->zone_count;
        }
    }
    if (result == 0 && params->plugin_count > 0) result = open_plugins(in, params);
    if (in->stream_flags & STREAM_FLAG_KEEP_SOURCE) in->plugin_needs |= PLUGIN_WANTS_SOURCE;
    // Measuring the error needs the source to compare with. This line has to follow open_plugins,
    // which collects the needs, and precede alloc_buffers, which acts on them.
    if (in->plugin_needs & PLUGIN_WANTS_SSE) in->plugin_needs |= PLUGIN_WANTS_SOURCE;
    if (result == 0) result = alloc_buffers(in);
    if (result != 0) {
        release(in, nullptr);
        params->instance = nullptr;
        return result;
    }
    in->vector_deviation = -1.0f;
    quant_matrix_load_defaults(in->quant_matrices);
    params->instance = in;
    return 0;
}

int encoder_destroy_instance(EncoderInstance *in) {
    if (!in) return RESULT_FAIL;
    // The frame count is read here because release frees the instance itself at its end.
    PluginDestroyParams record{API_VERSION, in->frame_count};
    release(in, &record);
    return 0;
}

void dispatch_plugins(EncoderInstance *in, EncoderFrame *f, PlanarImage *source_copy, int op, int *frame_type,
                      int *quant, EncoderStats *stats) {
    PluginFrameData data{};
    data.version = API_VERSION;
    // Leaves the last zone that has started: with starts 0, 100 and 250, frame 120 gets the
    // second. The loop stops at the first zone still ahead, so the list must be in ascending order
    // of start_frame. Before the first start, active_zone stays null.
    for (int32_t i = 0; i < in->zone_count && in->zone_list[i].start_frame <= f->frame_number; ++i)
        data.active_zone = &in->zone_list[i];
    data.width = in->geometry.width;
    data.height = in->geometry.height;
    data.mb_columns = in->geometry.mb_columns;
    data.mb_rows = in->geometry.mb_rows;
    data.duration = f->duration;
    data.time_resolution = in->time_resolution;
    for (int i = 0; i < 3; ++i) {
        data.quant_floor[i] = in->quant_floor[i];
        data.quant_ceiling[i] = in->quant_ceiling[i];
    }
    data.bvop_quant_scale = in->bvop_quant_scale;
    data.bvop_quant_offset = in->bvop_quant_offset;
    // A dropped frame holds the picture of its reference.
    data.reference_picture = describe(in, (f->repeats_reference ? f : in->reference_frame)->picture);
    data.current_picture = describe(in, f->picture);
    data.frame_number = f->frame_number;
    const uint64_t count = macroblock_count(in);
    const bool map = in->plugin_needs & PLUGIN_WANTS_QUANT_MAP;
    // Before a frame is set up the map is not offered, so its pointer stays null for that call
    // even if a plugin asked for it.
    if (map && op != PLUGIN_OP_PRE_FRAME) {
        data.quant_map = in->quant_change_map;
        data.quant_map_stride = in->geometry.mb_columns;
    }
    switch (op) {
    case PLUGIN_OP_PRE_FRAME:
        data.frame_type = *frame_type;
        data.quantiser = *quant;
        data.layer_flags = f->layer_flags;
        data.picture_flags = f->picture_flags;
        data.search_flags = f->search_flags;
        break;
    case PLUGIN_OP_QUANT_MAP:
        data.frame_type = f->vop_coding_type + 1;
        data.quantiser = f->quantiser;
        // Clears the values left from the previous frame, so a macroblock no plugin touches has no
        // quantiser change.
        if (map) std::memset(in->quant_change_map, 0, size_t(count) * sizeof(int32_t));
        break;
    // Any other operation is treated as a report on a finished frame.
    default:
        fill_post_frame(in, f, source_copy, &data);
        // Copies all but the leading version field, keeping the caller's value there; this relies
        // on coded_type directly following version. It happens before the callbacks, so changes
        // plugins make to the report do not reach stats.
        if (stats) std::memcpy(&stats->coded_type, &data.report.coded_type, sizeof(EncoderStats) - sizeof(int32_t));
        break;
    }
    for (int32_t i = 0; i < in->plugin_count; ++i) {
        // MMX registers share storage with the x87 floating-point stack, so a plugin using x87
        // arithmetic needs them released first. Clearing again before each callback and after the
        // last covers MMX state left by a plugin.
        clear_mmx_state();
        const EncoderPlugin &plugin = in->plugin_list[i];
        // The plugins share one record, so each sees the changes made by those before it and the
        // last writer wins.
        if (plugin.callback) plugin.callback(plugin.context, op, &data, nullptr);
    }
    clear_mmx_state();
    // Frame type and quantiser go back through the caller's pointers, which must both be non-null
    // for this operation. A quantiser of 0 or less becomes 2.
    if (op == PLUGIN_OP_PRE_FRAME) {
        *frame_type = data.frame_type;
        *quant = data.quantiser > 0 ? data.quantiser : 2;
        f->layer_flags = data.layer_flags;
        f->picture_flags = data.picture_flags;
        f->search_flags = data.search_flags;
    } else if (op == PLUGIN_OP_QUANT_MAP) {
        // MPEG-4 can code a quantiser change of at most 2 in either direction, so a requested 5 is
        // stored as 2. Without a map every dquant is reset to 0, so no value from an earlier use
        // of the frame record survives.
        for (uint64_t i = 0; i < count; ++i)
            f->macroblocks[i].dquant = map ? std::clamp(in->quant_change_map[i], -2, 2) : 0;
        if (quant) *quant = data.quantiser;
    }
}

} // namespace qelt

// The handle is ignored for create, which returns the new instance through the parameter record.
// Destroy accepts a null handle and reports failure, while encode has to check it here along with
// its parameters.
extern "C" int codec_encoder(void *handle, int op, void *param1, void *param2) {
    using namespace qelt;
    auto *in = static_cast<EncoderInstance *>(handle);
    switch (op) {
    case ENCODER_OP_CREATE:
        return encoder_create_instance(static_cast<EncoderCreateParams *>(param1));
    case ENCODER_OP_DESTROY:
        return encoder_destroy_instance(in);
    case ENCODER_OP_ENCODE:
        if (!in || !param1) return RESULT_FAIL;
        return encoder_encode_frame(in, static_cast<EncoderFrameParams *>(param1), static_cast<EncoderStats *>(param2));
    default:
        return RESULT_FAIL;
    }
}
