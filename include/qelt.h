/* Qelt: MPEG-4 Visual video codec library, public interface. */
#ifndef QELT_H
#define QELT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version word: major in bits 16-23, minor in bits 8-15, patch in bits 0-7. */
#define API_VERSION 0x00010103

/* Result codes; 0 or more is success. */
#define RESULT_FAIL            (-1)
#define RESULT_NO_MEMORY       (-2)
#define RESULT_BAD_FORMAT      (-3)
#define RESULT_BAD_VERSION     (-4)
#define RESULT_NO_MORE_OUTPUT  (-5)

/* Operation codes. */
#define GLOBAL_OP_INIT     0
#define GLOBAL_OP_INFO     1
#define GLOBAL_OP_CONVERT  2
#define DECODER_OP_CREATE  0
#define DECODER_OP_DESTROY 1
#define DECODER_OP_DECODE  2
#define ENCODER_OP_CREATE  0
#define ENCODER_OP_DESTROY 1
#define ENCODER_OP_ENCODE  2

/* Processor feature word. */
#define CPUFLAG_MMX      0x00000001u
#define CPUFLAG_MMXEXT   0x00000002u
#define CPUFLAG_SSE      0x00000004u
#define CPUFLAG_SSE2     0x00000008u
#define CPUFLAG_3DNOW    0x00000010u
#define CPUFLAG_3DNOWEXT 0x00000020u
#define CPUFLAG_TSC      0x00000040u
#define CPUFLAG_PROBED   0x00000080u
#define CPUFLAG_FORCE    0x80000000u

/* Pixel formats: exactly one code per picture, optionally with PIXFMT_VFLIP. */
#define PIXFMT_PLANAR   0x00000001u
#define PIXFMT_I420     0x00000002u
#define PIXFMT_YV12     0x00000004u
#define PIXFMT_YUYV     0x00000008u
#define PIXFMT_UYVY     0x00000010u
#define PIXFMT_YVYU     0x00000020u
#define PIXFMT_BGRA     0x00000040u
#define PIXFMT_ABGR     0x00000080u
#define PIXFMT_RGBA     0x00000100u
#define PIXFMT_BGR      0x00000200u
#define PIXFMT_RGB555   0x00000400u
#define PIXFMT_RGB565   0x00000800u
#define PIXFMT_ROWS     0x00001000u
#define PIXFMT_INTERNAL 0x00002000u
#define PIXFMT_NONE     0x00004000u
#define PIXFMT_ARGB     0x00008000u
#define PIXFMT_VFLIP    0x80000000u

/* The caller's picture: format word, four planes, four strides (index 3 unused). */
typedef struct ExternalPicture {
    uint32_t format;
    void *planes[4];
    int32_t strides[4];
} ExternalPicture;

typedef struct GlobalInitParams {
    int32_t version;
    uint32_t cpu_features; /* used as given when CPUFLAG_FORCE is set, else the processor is probed */
    int32_t reserved;
} GlobalInitParams;

typedef struct GlobalInfoParams {
    int32_t version;
    int32_t library_version; /* out */
    const char *build_string; /* out */
    uint32_t cpu_features;    /* out: probed word with CPUFLAG_PROBED */
    int32_t reserved;         /* out: 0 */
} GlobalInfoParams;

typedef struct GlobalConvertParams {
    int32_t version;
    ExternalPicture source; /* PIXFMT_YV12 in one buffer: planes[0], strides[0] */
    ExternalPicture target; /* any export format */
    int32_t width;
    int32_t height;
    int32_t interlaced;
} GlobalConvertParams;

/* Decoder records. */
#define DECODE_LOW_DELAY      0x01u
#define DECODE_DISCONTINUITY  0x02u
#define DECODE_DEBLOCK_LUMA   0x04u
#define DECODE_DEBLOCK_CHROMA 0x08u
#define DECODE_FILM_NOISE     0x10u
#define DECODE_SMOOTH_CHROMA  0x20u
#define DECODE_SMOOTH_LUMA    0x40u

#define STATS_VOL        (-1)
#define STATS_NOTHING    0
#define STATS_I          1
#define STATS_P          2
#define STATS_B          3
#define STATS_S          4
#define STATS_NOT_CODED  5

typedef struct DecoderCreateParams {
    int32_t version;
    int32_t width;   /* 0, or the fixed picture width */
    int32_t height;  /* 0, or the fixed picture height */
    void *instance;  /* out */
} DecoderCreateParams;

typedef struct DecoderFrameParams {
    int32_t version;
    uint32_t decode_flags;  /* DECODE_ bits; DECODE_FILM_NOISE may be cleared by the decoder */
    const void *input_data;
    int32_t input_length;   /* negative: flush request */
    ExternalPicture output_picture;
    int32_t brightness_offset;
} DecoderFrameParams;

typedef struct DecoderStats {
    int32_t version;
    int32_t output_type; /* out: STATS_ code */
    int32_t reserved;    /* out: 0 with a layer report */
    union {
        struct { /* STATS_VOL */
            int32_t width;
            int32_t height;
            int32_t aspect_ratio_info;
            int32_t par_width;
            int32_t par_height;
        } vol;
        struct { /* a delivered picture */
            int32_t seconds;
            int32_t reserved;
            int32_t *quant_map;
            int32_t quant_map_stride;
        } vop;
    } data;
} DecoderStats;

/* Encoder records. */
#define STREAM_FLAG_PACKED           0x01u /* a P-VOP and its held B-VOPs in one call; implies COMPAT_SIGNATURE */
#define STREAM_FLAG_CLOSED_GOV       0x02u /* an intra frame never follows held B-VOPs */
#define STREAM_FLAG_KEEP_SOURCE      0x04u /* keep source copies for the plugins */
#define STREAM_FLAG_COMPAT_SIGNATURE 0x20u /* write the compatibility user data */

#define LAYER_FLAG_MPEG_QUANT   0x01u
#define LAYER_FLAG_MEASURE_SSE  0x02u
#define LAYER_FLAG_QUARTER_PEL  0x04u
#define LAYER_FLAG_GMC          0x08u
#define LAYER_FLAG_INTERLACED   0x20u

#define PICTURE_FLAG_DEBUG_TEXT         0x0001u
#define PICTURE_FLAG_HALF_PEL           0x0002u
#define PICTURE_FLAG_FOUR_VECTORS       0x0004u
#define PICTURE_FLAG_TRELLIS            0x0008u
#define PICTURE_FLAG_CLEAN_CHROMA       0x0010u
#define PICTURE_FLAG_FLAT_CONTENT       0x0020u
#define PICTURE_FLAG_GREYSCALE          0x0040u
#define PICTURE_FLAG_ACPRED_BY_BITS     0x0080u
#define PICTURE_FLAG_RD_DECISION        0x0100u
#define PICTURE_FLAG_TOP_FIELD_FIRST    0x0200u
#define PICTURE_FLAG_ALTERNATE_SCAN     0x0400u
#define PICTURE_FLAG_RD_DECISION_GATED  0x1000u
#define PICTURE_FLAG_RD_BVOP            0x2000u

#define SEARCH_DIAMOND_DIAGONAL_16    0x00000001u
#define SEARCH_DIAMOND_DIAGONAL_8     0x00000002u
#define SEARCH_SQUARE_16              0x00000004u
#define SEARCH_SQUARE_8               0x00000008u
#define SEARCH_HALF_REFINE_16         0x00000010u
#define SEARCH_HALF_REFINE_8          0x00000040u
#define SEARCH_QUARTER_REFINE_16      0x00000080u
#define SEARCH_QUARTER_REFINE_8       0x00000100u
#define SEARCH_GME_REFINE             0x00000200u
#define SEARCH_EXTENDED_16            0x00000400u
#define SEARCH_BLOCKS_8               0x00000800u
#define SEARCH_CHROMA_P               0x00001000u
#define SEARCH_CHROMA_B               0x00002000u
#define SEARCH_RD_HALF_REFINE_16      0x00004000u
#define SEARCH_RD_HALF_REFINE_8       0x00008000u
#define SEARCH_RD_QUARTER_REFINE_16   0x00010000u
#define SEARCH_RD_QUARTER_REFINE_8    0x00020000u
#define SEARCH_RD_SQUARE              0x00040000u
#define SEARCH_RD_CHECK_PREDICTOR     0x00080000u
#define SEARCH_STATIC_NEIGHBOURS      0x01000000u
#define SEARCH_FAST_QUARTER_16        0x02000000u
#define SEARCH_BVOP_DIRECT_STRICT     0x04000000u
#define SEARCH_BVOP_INTERPOLATE_STRICT 0x08000000u
#define SEARCH_BVOP_REFINE_STRICT     0x10000000u
#define SEARCH_FAST_QUARTER_8         0x20000000u

#define FRAME_TYPE_AUTO   0 /* or STATS_I, STATS_P, STATS_B to force a type */

#define CODED_FLAG_INTRA  0x02u

#define PLUGIN_OP_OPEN       1
#define PLUGIN_OP_CLOSE      2
#define PLUGIN_OP_QUERY      4
#define PLUGIN_OP_PRE_FRAME  8
#define PLUGIN_OP_QUANT_MAP  16
#define PLUGIN_OP_POST_FRAME 32

#define PLUGIN_WANTS_SOURCE    0x01u
#define PLUGIN_WANTS_SSE       0x02u /* implies PLUGIN_WANTS_SOURCE */
#define PLUGIN_WANTS_QUANT_MAP 0x04u

/* int callback(handle, op, record, out): a negative result is a failure
   (looked at for PLUGIN_OP_QUERY and PLUGIN_OP_OPEN only). */
typedef int (*PluginCallback)(void *handle, int op, void *record, void *out);

typedef struct EncoderZone {
    int32_t start_frame;
    int32_t data[3]; /* handed to plugins unread */
} EncoderZone;

typedef struct EncoderPlugin {
    PluginCallback callback;
    void *context; /* the open parameter */
} EncoderPlugin;

typedef struct EncoderCreateParams {
    int32_t version;
    int32_t profile_level;   /* 0: the encoder chooses */
    int32_t width;           /* even and > 0 */
    int32_t height;          /* even and > 0 */
    int32_t zone_count;
    EncoderZone *zone_list;  /* ascending start_frame */
    int32_t plugin_count;
    EncoderPlugin *plugin_list;
    int32_t reserved;
    int32_t max_bvop_run;    /* most consecutive B-VOPs */
    uint32_t stream_flags;   /* STREAM_FLAG_ bits */
    int32_t frame_duration;  /* ticks per frame; <= 0: each frame's own duration */
    int32_t time_resolution; /* ticks per second */
    int32_t intra_period;    /* <= 0: default */
    int32_t drop_threshold;  /* percent of macroblocks intra or coded for a P-VOP to be kept */
    int32_t bvop_quant_scale;  /* percent */
    int32_t bvop_quant_offset; /* hundredths of a step */
    int32_t quant_floor[3];    /* I, P, B; for plugins */
    int32_t quant_ceiling[3];
    void *instance;            /* out */
} EncoderCreateParams;

/* The most bytes one encoded frame takes in the output buffer, for a picture
   of width x height whose time lies up to `seconds` whole seconds past that
   of its reference frame (rounded up; 1 at every ordinary frame rate): 256
   for the stream headers and signatures (201), the VOP header (36, and one
   bit per second), the closing stuffing and the rest of the last 32-bit
   word, which is stored whole; then 1462 per macroblock (11693 bits: every
   one of the 64 levels of all six blocks as a 30-bit escape, with the
   longest macroblock header and vectors). A call of a packed stream may
   write a reference frame and a B-frame: twice this. Evaluated in int for
   every size the encoder accepts. */
#define QELT_MAX_FRAME_BYTES(width, height, seconds)                                                  \
    (256 + ((seconds) + 7) / 8 + 1462 * (((width) + 15) / 16) * (((height) + 15) / 16))

typedef struct EncoderFrameParams {
    int32_t version;
    uint32_t layer_flags;        /* LAYER_FLAG_ bits, taken at the next intra frame */
    const uint8_t *intra_matrix; /* 64 weights or null */
    const uint8_t *inter_matrix;
    int32_t aspect_ratio;
    int32_t par_width;
    int32_t par_height;
    int32_t duration;            /* ticks of this frame with a variable frame rate */
    uint32_t picture_flags;      /* PICTURE_FLAG_ bits */
    uint32_t search_flags;       /* SEARCH_ bits */
    ExternalPicture source_picture; /* PIXFMT_NONE: flush */
    int32_t frame_type;          /* FRAME_TYPE_AUTO or a STATS_ code */
    int32_t quantiser;           /* <= 0: automatic */
    int32_t bvop_sensitivity;
    void *output;                /* bitstream buffer, any alignment: QELT_MAX_FRAME_BYTES */
    int32_t reserved;
    uint32_t coded_flags;        /* out: CODED_FLAG_ bits */
} EncoderFrameParams;

typedef struct EncoderStats {
    int32_t version;
    int32_t coded_type; /* out: STATS_ code of the frame reported */
    int32_t quantiser;
    uint32_t layer_flags;
    uint32_t picture_flags;
    int32_t frame_bytes;
    int32_t header_bytes;
    int32_t intra_mbs;
    int32_t inter_mbs;
    int32_t static_mbs;
    int32_t luma_sse;
    int32_t chroma_u_sse;
    int32_t chroma_v_sse;
} EncoderStats;

typedef struct PluginInfo {
    int32_t version;
    uint32_t needs; /* out: PLUGIN_WANTS_ bits */
} PluginInfo;

typedef struct PluginCreateParams {
    int32_t version;
    int32_t zone_count;
    EncoderZone *zone_list;
    int32_t width;
    int32_t height;
    int32_t mb_columns;
    int32_t mb_rows;
    int32_t frame_duration;
    int32_t time_resolution;
    void *open_param;
} PluginCreateParams;

typedef struct PluginDestroyParams {
    int32_t version;
    int32_t frames_encoded;
} PluginDestroyParams;

typedef struct PluginFrameData {
    int32_t version;
    EncoderZone *active_zone;
    int32_t width;
    int32_t height;
    int32_t mb_columns;
    int32_t mb_rows;
    int32_t duration;
    int32_t time_resolution;
    int32_t quant_floor[3];
    int32_t quant_ceiling[3];
    ExternalPicture reference_picture;
    ExternalPicture current_picture;
    ExternalPicture source_copy;
    int32_t frame_number;
    int32_t frame_type;
    int32_t quantiser;
    int32_t *quant_map;
    int32_t quant_map_stride;
    uint32_t picture_flags;
    uint32_t layer_flags;
    uint32_t search_flags;
    int32_t frame_bytes;
    int32_t intra_mbs;
    int32_t inter_mbs;
    int32_t static_mbs;
    int32_t luma_sse;
    int32_t chroma_u_sse;
    int32_t chroma_v_sse;
    int32_t bvop_quant_scale;
    int32_t bvop_quant_offset;
    EncoderStats report;
} PluginFrameData;

/* Entry points: int entry(instance, operation, param1, param2). */
int codec_global(void *instance, int operation, void *param1, void *param2);
int codec_decoder(void *instance, int operation, void *param1, void *param2);
int codec_encoder(void *instance, int operation, void *param1, void *param2);

#ifdef __cplusplus
}
#endif

#endif /* QELT_H */
