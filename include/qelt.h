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

/* Entry points: int entry(instance, operation, param1, param2). */
int codec_global(void *instance, int operation, void *param1, void *param2);
int codec_decoder(void *instance, int operation, void *param1, void *param2);
int codec_encoder(void *instance, int operation, void *param1, void *param2);

#ifdef __cplusplus
}
#endif

#endif /* QELT_H */
