/*
 * Qelt: MPEG-4 Visual (ISO/IEC 14496-2) video codec library, public C
 * interface. Link the static library libqelt.a (a C program also links the
 * C++ runtime and the math library: -lstdc++ -lm).
 *
 * Calls. Three entry points of one form,
 *
 *     int entry(void *instance, int operation, void *param1, void *param2);
 *
 * codec_global (initialisation, information, picture conversion),
 * codec_decoder and codec_encoder. operation selects the work; param1
 * points to the operation's record, param2 to a second record where the
 * operation has one, and instance is the handle that a create operation
 * hands out. Each operation below says what it reads of the four. Records
 * belong to the caller, who fills them; the library writes only the fields
 * marked "out", the planes and strides of a PIXFMT_INTERNAL picture, and
 * DecoderFrameParams.decode_flags (see there).
 *
 * Order. GLOBAL_OP_INIT first: it fills the process-wide tables that every
 * other call but GLOBAL_OP_INFO needs. Before the first INIT, the create
 * operations and GLOBAL_OP_CONVERT return RESULT_FAIL and touch nothing.
 *
 * Threads. The library takes no lock. GLOBAL_OP_INIT rewrites process-wide
 * state: run it while no other call runs in any thread. INIT and INFO also
 * share one probe state and briefly replace the process's SIGILL handler:
 * never run two of them at once. After INIT, GLOBAL_OP_CONVERT and calls
 * on separate decoder instances may run on separate threads at the same
 * time, with one exception: DECODER_OP_CREATE and a decode call with
 * DECODE_FILM_NOISE share one process-wide pseudo-random sequence, so no
 * two of those may run at once. One instance takes one call at a time.
 *
 * The sections: version and results; pictures; the global entry; the
 * decoder; the encoder.
 */
#ifndef QELT_H
#define QELT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Version and results
 * ====================================================================== */

/*
 * Version word: major in bits 16-23, minor in bits 8-15, patch in bits 0-7.
 * Every record starts with an int32 version: pass API_VERSION. A record is
 * accepted when its major number is 1 (else RESULT_BAD_VERSION and nothing
 * happens); the other bytes are ignored, except the minor byte of
 * DecoderFrameParams (see brightness_offset).
 */
#define API_VERSION 0x00010103

/*
 * Results: 0 or more is success. A decode call returns the number of input
 * bytes it consumed, an encode call the number of bytes it wrote; the
 * other operations return 0.
 */
#define RESULT_FAIL            (-1) /* unknown operation, null record or
                                       instance, a value out of range, or
                                       the library not initialised */
#define RESULT_NO_MEMORY       (-2) /* an allocation failed */
#define RESULT_BAD_FORMAT      (-3) /* a picture the call cannot read or
                                       write: see each operation */
#define RESULT_BAD_VERSION     (-4) /* a record's major version is not 1 */
#define RESULT_NO_MORE_OUTPUT  (-5) /* a flush found no picture to deliver */

/* ======================================================================
 * Pictures: the caller's picture in its own memory and pixel format
 * ====================================================================== */

/*
 * Pixel formats: exactly one code per picture, optionally or-ed with
 * PIXFMT_VFLIP. Below, w and h are the picture's width and height in
 * pixels, and row r of a buffer starts at its plane pointer + r * stride
 * (a stride is in bytes, and negative for a bottom-up buffer: the pointer
 * then addresses row 0 and the later rows lie at lower addresses).
 * Output writes exactly the bytes listed: nothing between the rows or past
 * a row's end, whatever the width.
 *
 * PIXFMT_PLANAR   Y at planes[0] (strides[0]), w bytes by h rows; U at
 *                 planes[1] and V at planes[2], both with strides[1]
 *                 (strides[2] is not read), w/2 bytes by h/2 rows.
 * PIXFMT_I420     one buffer at planes[0] with s = strides[0]: Y rows of w
 *                 bytes at planes[0] + r*s, r < h; then U with stride s/2
 *                 from planes[0] + s*h; then V with stride s/2 from
 *                 planes[0] + s*h + (s/2)*(h/2); h/2 chroma rows of w/2
 *                 bytes each. Divisions truncate toward zero, so an odd w
 *                 or h leaves the last column or row without chroma of its
 *                 own. With w <= s, a buffer of s*h + 2*(s/2)*(h/2) bytes
 *                 holds it all; with s < 0 the same formulas place every
 *                 row below planes[0], V's lowest.
 * PIXFMT_YV12     as PIXFMT_I420 with V before U.
 * Packed and RGB formats: one buffer at planes[0], strides[0]; h rows of
 * w pixels of the bytes below (w*2, w*3 or w*4 bytes a row):
 * PIXFMT_YUYV     Y0 U Y1 V per pixel pair (an odd last pixel: Y U)
 * PIXFMT_UYVY     U Y0 V Y1 (an odd last pixel: U Y)
 * PIXFMT_YVYU     Y0 V Y1 U (an odd last pixel: Y V)
 * PIXFMT_BGRA     B G R A per pixel
 * PIXFMT_ABGR     A B G R
 * PIXFMT_RGBA     R G B A
 * PIXFMT_ARGB     A R G B
 * PIXFMT_BGR      B G R
 * PIXFMT_RGB555   little-endian 16-bit word: R bits 14-10, G 9-5, B 4-0
 * PIXFMT_RGB565   little-endian 16-bit word: R bits 15-11, G 10-5, B 4-0
 *                 A and bit 15 are written 0 and ignored on input. Rows go
 *                 in pairs that share one chroma row of the 4:2:0 picture
 *                 (rows of one field in an interlaced layer).
 * Formats that are no pixel layout:
 * PIXFMT_ROWS     decoder output only: while a call decodes an I-, P- or
 *                 S-VOP, its macroblock rows go, as they are decoded, into
 *                 planes[0] (Y), planes[1] (U) and planes[2] (V), each with
 *                 its own stride strides[0..2], w by h and w/2 by h/2
 *                 bytes: in decoding order, not display order. B-VOPs and
 *                 not-coded VOPs write nothing, and the skipped macroblocks
 *                 of a P-VOP are not rewritten: pass the same buffers to
 *                 every call, which then hold the newest reference. The
 *                 buffers are used only during the call. PIXFMT_VFLIP does
 *                 not combine with it (nothing is then written).
 * PIXFMT_INTERNAL output only: nothing is copied; planes[0..2] and
 *                 strides[0..2] receive the library's own Y, U and V of the
 *                 delivered picture (planes[3] and strides[3] are left as
 *                 they are, and all of them when nothing is delivered).
 *                 Read only, and valid until the next call on the same
 *                 instance or its destroy.
 * PIXFMT_NONE     no picture: nothing is written.
 *
 * PIXFMT_VFLIP    the caller's rows bottom-up: picture row r is buffer
 *                 row h-1-r (and chroma row r is row h/2-1-r); the bytes
 *                 reached are the same.
 */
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

/*
 * The caller's picture. A plane pointer that the format reads or writes
 * through must not be null (planes[0], or planes[0..2] for PIXFMT_PLANAR
 * and PIXFMT_ROWS); such a picture is refused with RESULT_BAD_FORMAT (see
 * each operation).
 * planes[3] and strides[3] are never used.
 */
typedef struct ExternalPicture {
    uint32_t format;     /* one PIXFMT_ code, optionally | PIXFMT_VFLIP */
    void *planes[4];     /* buffers, by format */
    int32_t strides[4];  /* bytes from a row to the next, by plane */
} ExternalPicture;

/* ======================================================================
 * Global entry: codec_global(NULL, operation, record, NULL)
 * ====================================================================== */

/*
 * int codec_global(void *instance, int operation, void *param1,
 *                  void *param2);
 *
 * instance and param2 are not read; param1 is the operation's record (null:
 * RESULT_FAIL). An unknown operation returns RESULT_FAIL without reading
 * param1.
 *
 * GLOBAL_OP_INIT     param1: GlobalInitParams. Chooses the processor
 *                    features (probed, or forced), builds the library's
 *                    tables and fills its dispatch slots. Needed once before
 *                    any other call but INFO; a later INIT replaces the
 *                    effect of the earlier one. Returns 0.
 * GLOBAL_OP_INFO     param1: GlobalInfoParams. The library's version and the
 *                    probed features; allowed before INIT. Returns 0.
 * GLOBAL_OP_CONVERT  param1: GlobalConvertParams. Converts one YV12 buffer
 *                    into any output format. Returns 0; RESULT_FAIL before
 *                    INIT or for an unknown target format;
 *                    RESULT_BAD_FORMAT, with nothing written, for a source
 *                    that is not PIXFMT_YV12, a source stride below 0, or,
 *                    when the picture is not empty, a source stride below
 *                    the width, a null source or target plane, or a
 *                    packed or RGB target with fewer than two rows or a
 *                    source stride below 2.
 */
int codec_global(void *instance, int operation, void *param1, void *param2);

#define GLOBAL_OP_INIT     0
#define GLOBAL_OP_INFO     1
#define GLOBAL_OP_CONVERT  2

/*
 * Processor feature word. MMX, MMXEXT, SSE2, 3DNOW and 3DNOWEXT select the
 * SIMD forms of the kernels; SSE and TSC are reported only; PROBED marks a
 * probed word. With CPUFLAG_FORCE in GlobalInitParams.cpu_features the
 * word is trusted as given: a forced feature that the processor lacks
 * makes the first kernel that uses it raise an illegal instruction
 * (SIGILL). Force only features that GLOBAL_OP_INFO reports;
 * CPUFLAG_FORCE alone selects the plain forms.
 */
#define CPUFLAG_MMX      0x00000001u
#define CPUFLAG_MMXEXT   0x00000002u
#define CPUFLAG_SSE      0x00000004u
#define CPUFLAG_SSE2     0x00000008u
#define CPUFLAG_3DNOW    0x00000010u
#define CPUFLAG_3DNOWEXT 0x00000020u
#define CPUFLAG_TSC      0x00000040u
#define CPUFLAG_PROBED   0x00000080u
#define CPUFLAG_FORCE    0x80000000u

typedef struct GlobalInitParams {
    int32_t version;
    uint32_t cpu_features; /* with CPUFLAG_FORCE: the word to use as given;
                              without: ignored, the processor is probed */
    int32_t reserved;      /* not read; pass 0 */
} GlobalInitParams;

typedef struct GlobalInfoParams {
    int32_t version;
    int32_t library_version;  /* out: API_VERSION */
    const char *build_string; /* out: "qelt-1.1.3", static */
    uint32_t cpu_features;    /* out: the probed word, with CPUFLAG_PROBED */
    int32_t reserved;         /* out: 0 */
} GlobalInfoParams;

/*
 * The source is one YV12 buffer of w by h (PIXFMT_YV12 as above, stride
 * s = source.strides[0] >= w, at least s*h + 2*(s/2)*(h/2) bytes); only
 * source.planes[0] and source.strides[0] are read and its PIXFMT_VFLIP is
 * ignored. Chroma that a packed target needs past the source's rows or
 * columns repeats the last the buffer holds. A PIXFMT_INTERNAL target
 * receives pointers into the source buffer (strides s and s/2);
 * PIXFMT_ROWS and PIXFMT_NONE write nothing.
 */
typedef struct GlobalConvertParams {
    int32_t version;
    ExternalPicture source; /* PIXFMT_YV12 */
    ExternalPicture target; /* any output format, PIXFMT_VFLIP honoured */
    int32_t width;          /* w; 0 or less: an empty picture */
    int32_t height;         /* h; 0 or less: an empty picture */
    int32_t interlaced;     /* non-zero: packed and RGB targets take chroma
                               field by field */
} GlobalConvertParams;

/* ======================================================================
 * Decoder: codec_decoder(instance, operation, record, statistics)
 * ====================================================================== */

/*
 * int codec_decoder(void *instance, int operation, void *param1,
 *                   void *param2);
 *
 * DECODER_OP_CREATE  param1: DecoderCreateParams; instance and param2 are
 *                    not read. Returns 0 with the new instance in the
 *                    record; RESULT_FAIL (null record, no INIT yet, a width
 *                    or height below 0 or above 8191), RESULT_BAD_VERSION or
 *                    RESULT_NO_MEMORY, with no instance left. With a fixed
 *                    size whose pictures cannot be allocated the result is
 *                    RESULT_NO_MEMORY with the instance written: destroy it.
 * DECODER_OP_DESTROY instance: the instance, which is freed with everything
 *                    it holds; param1 and param2 are not read. Returns 0, or
 *                    RESULT_FAIL for a null instance.
 * DECODER_OP_DECODE  instance, param1: DecoderFrameParams, param2: a
 *                    DecoderStats or null. Decodes from the input and
 *                    delivers at most one picture (below). Returns the bytes
 *                    consumed (0 or more), or:
 *                    RESULT_FAIL        null instance or record, or input
 *                                       data null with input_length > 0;
 *                    RESULT_BAD_VERSION the frame or statistics record;
 *                    RESULT_BAD_FORMAT  an output format that is not one
 *                                       code (| PIXFMT_VFLIP), or a null
 *                                       plane that it writes through;
 *                    RESULT_NO_MEMORY   a layer header's new size could not
 *                                       be allocated (the instance stays
 *                                       valid and decodes nothing until a
 *                                       layer header allocates);
 *                    RESULT_NO_MORE_OUTPUT a flush had nothing to deliver.
 *                    RESULT_FAIL, RESULT_BAD_VERSION and RESULT_BAD_FORMAT
 *                    read no input and leave the instance as it was.
 *
 * Inverse transform. Chosen per stream by its user-data signatures: a
 * stream of this library's earlier builds (signed before the precise
 * transform, or written with STREAM_FLAG_SETTING_IDCT) decodes with the
 * processor setting's transform, as it was reconstructed; a later build's
 * with the precise one and any other stream with the accurate one, both
 * the same in every setting.
 *
 * Input. Each call decodes from the start of the data it is given and
 * keeps none of it: hand it all the stream that is left (or, from a
 * container, whole packets), at least one whole VOP. A VOP that the end of
 * the input cuts short is decoded from what is there, as a damaged
 * picture. Advance the input by the result and call again. A call
 * returns:
 *  - after a VOP (two for the packed B-frames of a low-delay call): the
 *    bytes up to its end, rounded up to a byte;
 *  - after a layer header, when a statistics record is given: the bytes
 *    through the header, rounded down, alone (STATS_VOL; nothing decoded).
 *    Without a record the call goes on to the VOP that follows;
 *  - with no VOP left: the bytes passed over. 0 with input left means that
 *    fewer than four bytes remain, too few for a start code: give more
 *    input, or flush at the end of the stream.
 * These VOPs deliver nothing: any but an I-VOP before the first I-VOP
 * (after create, a flush or DECODE_DISCONTINUITY), which the call passes
 * over to the next header; a B-VOP without two references; the VOPs of a
 * layer that is refused (unsupported syntax, or a size other than the
 * fixed one).
 *
 * Delivery, in display order, into output_picture. A reordered stream (one
 * whose layer is not low-delay) delivers each I-, P-, S- or not-coded
 * picture with the call that decodes the next of those, and each
 * B-picture with the call that decodes it; the call that decodes the first
 * reference delivers nothing. A low-delay layer delivers every picture
 * with the call that decodes it. A flush (input_length < 0; input_data not
 * read) delivers the last reference still held back and returns 0, then
 * forgets the references: decoding goes on from the next I-VOP, and the
 * next flush returns RESULT_NO_MORE_OUTPUT (as does a flush in a low-delay
 * layer, which holds nothing back). Post-processing and brightness work on
 * a copy; the decoder's own pictures stay as decoded.
 *
 * Size. DecoderCreateParams.width and height both non-zero fix the size:
 * the pictures are allocated at create, and a layer header of another
 * size is refused (its VOPs deliver nothing). Otherwise the size comes
 * from the stream: each layer header with a new size reallocates the
 * pictures (the references held are lost).
 */
int codec_decoder(void *instance, int operation, void *param1, void *param2);

#define DECODER_OP_CREATE  0
#define DECODER_OP_DESTROY 1
#define DECODER_OP_DECODE  2

/*
 * DecoderFrameParams.decode_flags.
 * DECODE_LOW_DELAY      the caller wants a picture from every call: a layer
 *                       without its own low_delay field is taken as
 *                       low-delay; packed B-frames (a reference and a B-VOP
 *                       in one call, in streams whose user data marks them
 *                       so) are decoded together and the B-picture
 *                       delivered; a call that delivers nothing else writes
 *                       a black picture (Y 0, U and V 128) and reports
 *                       STATS_NOTHING; a call whose input is the single byte
 *                       0x7F delivers the newest reference again, without
 *                       post-processing, and returns 1.
 * DECODE_DISCONTINUITY  the data does not follow the previous call's (a
 *                       seek): the references are forgotten without being
 *                       delivered, and decoding resumes at the next I-VOP.
 * Post-processing of the delivered picture:
 * DECODE_DEBLOCK_LUMA   deblocks luma;
 * DECODE_DEBLOCK_CHROMA deblocks chroma;
 * DECODE_FILM_NOISE     adds film grain to luma. The decoder clears this bit
 *                       in the caller's decode_flags when the stream's own
 *                       signature asks for no noise;
 * DECODE_SMOOTH_CHROMA  extra smoothing in chroma deblocking, only with
 *                       DECODE_DEBLOCK_CHROMA;
 * DECODE_SMOOTH_LUMA    extra smoothing in luma deblocking, only with
 *                       DECODE_DEBLOCK_LUMA.
 */
#define DECODE_LOW_DELAY      0x01u
#define DECODE_DISCONTINUITY  0x02u
#define DECODE_DEBLOCK_LUMA   0x04u
#define DECODE_DEBLOCK_CHROMA 0x08u
#define DECODE_FILM_NOISE     0x10u
#define DECODE_SMOOTH_CHROMA  0x20u
#define DECODE_SMOOTH_LUMA    0x40u

/* DecoderStats.output_type: what the call produced. */
#define STATS_VOL        (-1) /* a layer header, alone: data.vol */
#define STATS_NOTHING    0    /* no picture delivered */
#define STATS_I          1    /* a picture delivered, by the coding type of */
#define STATS_P          2    /*   its VOP: data.vop */
#define STATS_B          3
#define STATS_S          4    /* sprite (global motion) */
#define STATS_NOT_CODED  5    /* a not-coded VOP: the reference repeated */

typedef struct DecoderCreateParams {
    int32_t version;
    int32_t width;   /* 0, or with height the fixed picture width, 1..8191 */
    int32_t height;  /* 0, or with width the fixed picture height, 1..8191 */
    void *instance;  /* out: the new instance */
} DecoderCreateParams;

typedef struct DecoderFrameParams {
    int32_t version;        /* minor byte (bits 8-15, signed) above 0:
                               brightness_offset counts; API_VERSION has 1 */
    uint32_t decode_flags;  /* DECODE_ bits; DECODE_FILM_NOISE may be cleared
                               by the decoder */
    const void *input_data; /* the stream data, any alignment */
    int32_t input_length;   /* bytes at input_data; below 0: a flush */
    ExternalPicture output_picture; /* where a picture is delivered: w by h
                                       of the stream's size, in any output
                                       format (see Pictures) */
    int32_t brightness_offset; /* added to every luma sample of a delivered
                                  picture (clamped to -255..255; the sums
                                  to 0..255); 0: none */
} DecoderFrameParams;

/*
 * The optional statistics record. The decoder writes output_type on every
 * call that gets past the version test, and the fields of data that it
 * names.
 */
typedef struct DecoderStats {
    int32_t version;
    int32_t output_type; /* out: STATS_ code */
    int32_t reserved;    /* out: 0 with a layer report, else left as it is */
    union {
        struct { /* STATS_VOL */
            int32_t width;             /* out: picture size in pixels */
            int32_t height;
            int32_t aspect_ratio_info; /* out: the layer's code */
            int32_t par_width;         /* out: pixel aspect ratio, with */
            int32_t par_height;        /*   aspect_ratio_info 15 */
        } vol;
        struct { /* a delivered picture (and the black picture of
                    DECODE_LOW_DELAY, with quant_map null) */
            int32_t seconds;          /* out: stream time in whole seconds
                                         at the last VOP header read, low
                                         32 bits */
            int32_t reserved;         /* out: 0 */
            int32_t *quant_map;       /* out: the picture's quantiser per
                                         macroblock, row by row, or null; the
                                         decoder's memory, valid until the
                                         next call on the instance */
            int32_t quant_map_stride; /* out: entries per macroblock row,
                                         (w + 15) / 16 */
        } vop;
    } data;
} DecoderStats;

/* ======================================================================
 * Encoder: codec_encoder(instance, operation, record, statistics)
 * ====================================================================== */

/*
 * int codec_encoder(void *instance, int operation, void *param1,
 *                   void *param2);
 *
 * ENCODER_OP_CREATE: param1 an EncoderCreateParams; instance and param2
 *   are not read. 0 with the handle in params->instance; RESULT_FAIL for a
 *   null record, before GLOBAL_OP_INIT, a width or height that is odd,
 *   below 2 or above 8190, a profile_level outside 0..255, a positive
 *   zone_count or plugin_count with a null list, or a fixed frame rate
 *   (frame_duration > 0) whose time_resolution is not positive or
 *   vanishes in the reduction below; RESULT_NO_MEMORY with
 *   params->instance null (every plugin opened by then is closed).
 *   A fixed rate is reduced to lowest terms and, when either number
 *   exceeds 65535, scaled so that the larger is 65535 (100/1000003
 *   becomes 6/65535). A variable rate (frame_duration <= 0) counts 25
 *   ticks per second and takes each frame's own duration (at least 1).
 *   intra_period <= 0 means 10 seconds (250 frames at a variable rate).
 *   Each plugin is queried (PLUGIN_OP_QUERY, handle null, a PluginInfo)
 *   and opened (PLUGIN_OP_OPEN, a PluginCreateParams, out: where it
 *   stores its handle) in list order; one without a callback or whose
 *   OPEN fails is never called again.
 *
 * ENCODER_OP_DESTROY: instance the handle. Closes the plugins
 *   (PLUGIN_OP_CLOSE with a PluginDestroyParams) and frees everything. 0,
 *   or RESULT_FAIL for a null handle.
 *
 * ENCODER_OP_ENCODE: instance the handle, param1 an EncoderFrameParams,
 *   param2 an EncoderStats or null. A call brings one picture, or none
 *   (format PIXFMT_NONE: a flush), and writes at output the VOPs it codes
 *   in decoding order, stream headers before every intra frame. Returns
 *   the bytes written, 0 when the call writes nothing; RESULT_BAD_FORMAT
 *   when the picture's format is not an input format, a plane it reads is
 *   null or a stride's magnitude is below the bytes of the row it steps (w for
 *   Y and for PIXFMT_I420 and YV12, w/2 for the chroma of PIXFMT_PLANAR,
 *   w times 2, 3 or 4 for the packed and RGB formats; negative strides as
 *   under Pictures); RESULT_FAIL for a null output or handle, or an
 *   output_size below 0 or, when positive, below the call's bound (under
 *   Output); RESULT_NO_MORE_OUTPUT for a flush with nothing left to code.
 *   A call refused with RESULT_BAD_FORMAT or RESULT_FAIL queues nothing
 *   and changes nothing: the next call goes on as if it had not been made.
 *   Frame types: frame_type STATS_I, STATS_P or STATS_B forces one, any
 *   other value leaves it to the encoder (intra at the start, at the
 *   latest every intra_period frames, and where the picture changes too
 *   much to predict). The first frame is always intra; a B-frame beyond
 *   max_bvop_run in a row becomes a P-frame. layer_flags, the matrices
 *   and the aspect ratio take effect at the next intra frame.
 *   With STREAM_FLAG_PACKED the reference and its first held B-frame go
 *   out in one call, each further B-frame in a call of its own, and one
 *   more call writes a not-coded VOP in place of the reference. With
 *   STREAM_FLAG_CLOSED_GOV an intra frame waits while the last held
 *   B-frame is coded as a P-frame.
 *   A P-frame of which no more than drop_threshold percent of the
 *   macroblocks would be coded is dropped: a not-coded VOP (the previous
 *   picture) takes its place, never while B-frames wait for it.
 *   Output: the VOPs start at output, any alignment; the bytes before it
 *   are not touched. A call writes at most its bound: QELT_MAX_FRAME_BYTES
 *   (twice that in a packed stream), with seconds the most whole seconds
 *   from the reference of a frame the call may code to that frame, at
 *   least 1 (any gap of at most 8 seconds gives the bound of 1). With
 *   output_size 0 the caller vouches for the bound; a positive output_size
 *   below it is refused.
 *
 * Delay. Without B-frames (max_bvop_run 0) every call that brings a
 * picture writes its frame and reports it, and the first flush returns
 * RESULT_NO_MORE_OUTPUT. With B-frames the stream is in decoding order: a
 * picture that becomes a B-frame is held until the reference after it is
 * coded, and (unpacked) a call writes at most one VOP, so pictures that
 * come while held B-frames are written wait in a queue of max_bvop_run + 1.
 * For max_bvop_run 2 and pictures 0 to 6 that become I B B P B B P:
 *
 *     call      1   2   3   4   5   6   7   flush flush flush
 *     brings    0   1   2   3   4   5   6
 *     writes    I0  -   -   P3  B1  B2  P6  B4    B5    - (NO_MORE_OUTPUT)
 *     reports   -   -   -   I0  B1  B2  P3  B4    B5    P6
 *
 * The flushes write what is still held, the last held B-frame as a
 * P-frame. So: one call for every picture, then flushes until
 * RESULT_NO_MORE_OUTPUT, appending what every call returns to the stream.
 *
 * Reports. The stats of a call (and the plugins' POST_FRAME) describe one
 * frame, or none: coded_type STATS_NOTHING, the other fields then left as
 * they were. Each frame is reported once: without B-frames, or in a
 * packed stream, by the call that finishes it (a packed reference with
 * its not-coded VOP); with B-frames unpacked, a B-frame by the call that
 * writes it and a reference by the call that writes the next reference,
 * the last one by the flush that returns RESULT_NO_MORE_OUTPUT (read the
 * stats of that call too).
 *
 * Quantisers. A quantiser of 1 to 31 in EncoderFrameParams codes the frame
 * at that quantiser; above 31 it is coded at 31. 0 or less asks for an
 * automatic one: the value the PRE_FRAME plugins return, 2 without
 * plugins (or when they return 0 or less); no value fails. A B-frame
 * takes the caller's quantiser when it is above 0; otherwise
 *     ((q + r) * bvop_quant_scale / 2 + bvop_quant_offset) / 100
 * of its own automatic quantiser q and its forward reference's r, 0 taken
 * as 1 and values above 31 as 31: bvop_quant_scale and bvop_quant_offset
 * matter only for automatic quantisers (both 0: every such B-frame at 1).
 * A held B-frame that is coded as a P-frame instead (the last one at a
 * flush; the one before an intra frame with STREAM_FLAG_CLOSED_GOV) takes
 *     (b * 100 - bvop_quant_offset + bvop_quant_scale - 1) / bvop_quant_scale
 * of its quantiser b (b itself with a scale of 0), limited to 1..31, also
 * when b was the caller's: with scale 150 and offset 100, such a frame of
 * a stream at quantiser 4 is coded at 2. A plugin may change a frame's
 * quantiser (PRE_FRAME, QUANT_MAP) and, with PLUGIN_WANTS_QUANT_MAP, move
 * each macroblock's by -2..2 from the one before; every macroblock stays
 * within 1..31. quant_floor and quant_ceiling are for the plugins: the
 * encoder does not apply them. There is no rate control: a fixed
 * quantiser, or a plugin that sets one per frame.
 *
 * Plugins: callback(handle, operation, record, out) for every frame:
 * PLUGIN_OP_PRE_FRAME once, before its type is decided (the encoder takes
 * back frame_type, quantiser (<= 0: 2) and the three flag words; an intra
 * frame that waits in a closed group keeps the answers of that call),
 * PLUGIN_OP_QUANT_MAP before it is coded (with PLUGIN_WANTS_QUANT_MAP the
 * plugin may write a change of -2..2 per macroblock into quant_map, larger
 * ones are clamped; quantiser becomes the frame's starting quantiser) and
 * PLUGIN_OP_POST_FRAME with its report (and, with PLUGIN_WANTS_SOURCE, the
 * source picture; PLUGIN_WANTS_SSE or LAYER_FLAG_MEASURE_SSE add the
 * squared errors). Every plugin is called in list order; the pictures of a
 * PluginFrameData are the encoder's, valid during the call.
 *
 * Threads: separate encoder instances may run on separate threads; one
 * instance codes on the thread that calls it.
 *
 * A minimal encode loop with the fast set (below), 25 frames a second, an
 * intra frame every 250; read_picture(picture) stands for reading the next
 * width x height I420 picture into the caller's buffer, and the handling
 * of errors is left out (README.md has the whole program):
 *
 *     GlobalInitParams init = {API_VERSION, 0, 0};
 *     EncoderCreateParams create = {0};
 *     int size = QELT_MAX_FRAME_BYTES(width, height, 1), result;
 *     unsigned char *buffer = malloc(size);
 *     codec_global(NULL, GLOBAL_OP_INIT, &init, NULL);
 *     create.version = API_VERSION;
 *     create.width = width;
 *     create.height = height;
 *     create.frame_duration = 1;
 *     create.time_resolution = 25;
 *     create.max_bvop_run = ENCODER_FAST_MAX_BVOP_RUN;
 *     create.bvop_quant_scale = ENCODER_FAST_BVOP_QUANT_SCALE;
 *     create.bvop_quant_offset = ENCODER_FAST_BVOP_QUANT_OFFSET;
 *     codec_encoder(NULL, ENCODER_OP_CREATE, &create, NULL);
 *     do {
 *         EncoderFrameParams frame = {0};
 *         frame.version = API_VERSION;
 *         frame.layer_flags = ENCODER_FAST_LAYER_FLAGS;
 *         frame.picture_flags = ENCODER_FAST_PICTURE_FLAGS;
 *         frame.search_flags = ENCODER_FAST_SEARCH_FLAGS;
 *         frame.quantiser = 4;
 *         frame.output = buffer;
 *         frame.output_size = size;
 *         frame.source_picture.format = PIXFMT_NONE;      (a flush)
 *         if (read_picture(picture)) {
 *             frame.source_picture.format = PIXFMT_I420;
 *             frame.source_picture.planes[0] = picture;
 *             frame.source_picture.strides[0] = width;
 *         }
 *         result = codec_encoder(create.instance, ENCODER_OP_ENCODE, &frame, NULL);
 *         if (result > 0) fwrite(buffer, 1, result, stream);
 *     } while (result >= 0);              (RESULT_NO_MORE_OUTPUT: done)
 *     codec_encoder(create.instance, ENCODER_OP_DESTROY, NULL, NULL);
 */

#define STREAM_FLAG_PACKED           0x01u /* a P-VOP and its held B-VOPs in one call; implies COMPAT_SIGNATURE */
#define STREAM_FLAG_CLOSED_GOV       0x02u /* an intra frame never follows held B-VOPs */
#define STREAM_FLAG_KEEP_SOURCE      0x04u /* keep source copies for the plugins */
#define STREAM_FLAG_COMPAT_SIGNATURE 0x20u /* write the compatibility user data */
/* Reconstruct with the inverse transform of the processor setting and sign
 * the stream with the build before the precise transform: the kind of
 * stream of the earlier builds, which their decoders reconstruct exactly
 * only in the same processor setting. Without it the encoder reconstructs
 * with the precise inverse transform, the same in every setting and close
 * to the exact transform. */
#define STREAM_FLAG_SETTING_IDCT     0x40u

/*
 * The flags of a frame. The three words of the record that brings a
 * picture hold for the frame it becomes; the layer flags of an intra
 * frame hold for every frame up to the next intra frame. Many flags take
 * effect only with others; with all three words 0 the encoder codes
 * P-frames with one whole-sample vector per macroblock from a diamond
 * search.
 *
 * P- and S-frames:
 *  - PICTURE_FLAG_HALF_PEL allows half-sample vectors, which the search
 *    finds only with SEARCH_HALF_REFINE_16 (the macroblock's vector) or
 *    SEARCH_HALF_REFINE_8 (the four block vectors); without it those,
 *    SEARCH_EXTENDED_16 and SEARCH_RD_HALF_REFINE_16/8 are ignored.
 *  - LAYER_FLAG_QUARTER_PEL codes quarter-sample vectors, found only with
 *    SEARCH_QUARTER_REFINE_16/8 (or SEARCH_RD_QUARTER_REFINE_16/8); in such
 *    a layer SEARCH_HALF_REFINE_16/8 is a step before the quarter-sample
 *    refinement and does nothing alone. Without the layer flag every
 *    quarter-sample refinement is ignored. SEARCH_FAST_QUARTER_16/8 put a
 *    quicker pattern in place of the quarter-sample ring.
 *  - PICTURE_FLAG_FOUR_VECTORS gives a macroblock four vectors where they
 *    cost less (not where a plugin changes its quantiser); each block's
 *    vector is the best it met in the macroblock's search, searched
 *    further only with SEARCH_HALF_REFINE_8, SEARCH_QUARTER_REFINE_8 or
 *    SEARCH_BLOCKS_8 (a whole-sample search of each block, its pattern a
 *    square with SEARCH_SQUARE_8 or a diagonal diamond with
 *    SEARCH_DIAMOND_DIAGONAL_8).
 *  - SEARCH_SQUARE_16 or SEARCH_DIAMOND_DIAGONAL_16: the pattern of the
 *    whole-sample search, a diamond without them; SEARCH_EXTENDED_16
 *    searches again from two more starts (with PICTURE_FLAG_HALF_PEL).
 *  - PICTURE_FLAG_RD_DECISION chooses each macroblock's mode by rate and
 *    distortion, and only it enables SEARCH_RD_HALF_REFINE_16/8,
 *    SEARCH_RD_QUARTER_REFINE_16/8 and SEARCH_RD_SQUARE, which refine the
 *    vectors by the same costs: each replaces the search's refinement of
 *    its kind (SEARCH_QUARTER_REFINE_16, _8 and SEARCH_HALF_REFINE_8);
 *    SEARCH_RD_HALF_REFINE_16 brings SEARCH_RD_QUARTER_REFINE_16 with it,
 *    SEARCH_RD_HALF_REFINE_8 brings SEARCH_RD_QUARTER_REFINE_8, and
 *    SEARCH_RD_SQUARE brings SEARCH_RD_HALF_REFINE_16 (and, with
 *    SEARCH_BLOCKS_8, SEARCH_RD_HALF_REFINE_8). PICTURE_FLAG_RD_DECISION_GATED
 *    decides so only where the search's costs leave the mode open and
 *    takes none of those refinements; SEARCH_RD_CHECK_PREDICTOR, which
 *    costs the predicted vectors too, works with either decision.
 *  - LAYER_FLAG_GMC codes S-frames (global motion) where they pay; their
 *    warp points are refined with SEARCH_GME_REFINE.
 *  - SEARCH_STATIC_NEIGHBOURS acts only with PICTURE_FLAG_FLAT_CONTENT.
 * B-frames (max_bvop_run > 0):
 *  - a direction's vector at half samples with SEARCH_HALF_REFINE_16 alone
 *    (PICTURE_FLAG_HALF_PEL is not needed), at quarter samples in a
 *    quarter-sample layer with SEARCH_QUARTER_REFINE_16 (or
 *    SEARCH_FAST_QUARTER_16); the interpolated pair is refined by half
 *    samples whatever the flags;
 *  - PICTURE_FLAG_RD_BVOP chooses the modes by rate and distortion;
 *  - SEARCH_BVOP_DIRECT_STRICT, SEARCH_BVOP_INTERPOLATE_STRICT and
 *    SEARCH_BVOP_REFINE_STRICT search less: the direct delta, the
 *    interpolated pair and a direction's sub-sample refinement only where
 *    they already lead.
 * Chroma: SEARCH_CHROMA_P (P- and S-frames) and SEARCH_CHROMA_B (B-frames)
 * add chroma to the search's costs, except with PICTURE_FLAG_GREYSCALE.
 */
#define LAYER_FLAG_MPEG_QUANT   0x01u /* MPEG quantisation with the weight matrices (else H.263) */
#define LAYER_FLAG_MEASURE_SSE  0x02u /* squared errors in the reports (needs source copies) */
#define LAYER_FLAG_QUARTER_PEL  0x04u /* quarter-sample vectors */
#define LAYER_FLAG_GMC          0x08u /* global motion: S-frames */
#define LAYER_FLAG_INTERLACED   0x20u /* interlaced coding: field DCT; pictures taken by field */

#define PICTURE_FLAG_DEBUG_TEXT         0x0001u /* frame number, time and type drawn into the coded picture */
#define PICTURE_FLAG_HALF_PEL           0x0002u /* half-sample vectors in P- and S-frames */
#define PICTURE_FLAG_FOUR_VECTORS       0x0004u /* four vectors for a macroblock where they pay */
#define PICTURE_FLAG_TRELLIS            0x0008u /* trellis requantisation, at quantisers above 2 */
#define PICTURE_FLAG_CLEAN_CHROMA       0x0010u /* chroma smoothed where luma is near black or white */
#define PICTURE_FLAG_FLAT_CONTENT       0x0020u /* for drawn pictures: fewer small coefficients kept */
#define PICTURE_FLAG_GREYSCALE          0x0040u /* chroma coded flat */
#define PICTURE_FLAG_ACPRED_BY_BITS     0x0080u /* intra AC prediction chosen by its bits */
#define PICTURE_FLAG_RD_DECISION        0x0100u /* P/S macroblock modes by rate and distortion */
#define PICTURE_FLAG_TOP_FIELD_FIRST    0x0200u /* interlaced layers only */
#define PICTURE_FLAG_ALTERNATE_SCAN     0x0400u /* interlaced layers only */
#define PICTURE_FLAG_RD_DECISION_GATED  0x1000u /* the same where the SAD costs leave it open */
#define PICTURE_FLAG_RD_BVOP            0x2000u /* B macroblock modes by rate and distortion */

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
#define SEARCH_RD_HALF_REFINE_16      0x00004000u /* with RD_DECISION: half-sample ring of the 16x16 vector */
#define SEARCH_RD_HALF_REFINE_8       0x00008000u /* ... and of the 8x8 vectors */
#define SEARCH_RD_QUARTER_REFINE_16   0x00010000u /* ... quarter-sample refinement of the 16x16 vector */
#define SEARCH_RD_QUARTER_REFINE_8    0x00020000u /* ... and of the 8x8 vectors */
#define SEARCH_RD_SQUARE              0x00040000u /* ... square search around them */
#define SEARCH_RD_CHECK_PREDICTOR     0x00080000u /* the predicted vectors costed too */
#define SEARCH_STATIC_NEIGHBOURS      0x01000000u
#define SEARCH_FAST_QUARTER_16        0x02000000u
#define SEARCH_BVOP_DIRECT_STRICT     0x04000000u
#define SEARCH_BVOP_INTERPOLATE_STRICT 0x08000000u
#define SEARCH_BVOP_REFINE_STRICT     0x10000000u
#define SEARCH_FAST_QUARTER_8         0x20000000u

/*
 * The two measured sets: the three flag words for every EncoderFrameParams,
 * the most consecutive B-frames and the B-frame quantiser rule for
 * EncoderCreateParams. Measured over quantisers 2 to 10 on a CIF and a
 * 1280x720 sequence, in bytes at equal PSNR (BD-rate) against an
 * independent encoder.
 *
 * fast: for speed. One half-sample vector per macroblock from the diamond
 *   search with its extended starts, no B-frames: 17 % (CIF) and 14 %
 *   (1280x720) fewer bytes than the independent encoder's default.
 * best: for the fewest bytes. Quarter samples, global motion with refined
 *   warp points, four vectors, trellis, AC prediction by bits, the
 *   rate-distortion decisions and refinements, chroma in the search and
 *   two B-frames between references: 31 % and 33 % fewer bytes than the
 *   independent encoder's best, for about seven times the processor time
 *   of fast (on the machine measured, one core: fast about 270 and best
 *   about 40 frames a second at 1280x720).
 * Both give B-frames 150 % of the mean quantiser plus one (scale 150,
 * offset 100), which counts where quantisers are automatic and for a held
 * B-frame coded as a P-frame (see Quantisers above).
 */
#define ENCODER_FAST_LAYER_FLAGS       0u
#define ENCODER_FAST_PICTURE_FLAGS     PICTURE_FLAG_HALF_PEL
#define ENCODER_FAST_SEARCH_FLAGS      (SEARCH_HALF_REFINE_16 | SEARCH_EXTENDED_16)
#define ENCODER_FAST_MAX_BVOP_RUN      0
#define ENCODER_FAST_BVOP_QUANT_SCALE  150
#define ENCODER_FAST_BVOP_QUANT_OFFSET 100

#define ENCODER_BEST_LAYER_FLAGS       (LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC)
#define ENCODER_BEST_PICTURE_FLAGS                                                                     \
    (PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_TRELLIS |                        \
     PICTURE_FLAG_ACPRED_BY_BITS | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP)
#define ENCODER_BEST_SEARCH_FLAGS                                                                      \
    (SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 |                         \
     SEARCH_QUARTER_REFINE_8 | SEARCH_EXTENDED_16 | SEARCH_CHROMA_P | SEARCH_CHROMA_B |                \
     SEARCH_GME_REFINE | SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 |                          \
     SEARCH_RD_QUARTER_REFINE_16 | SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR)
#define ENCODER_BEST_MAX_BVOP_RUN      2
#define ENCODER_BEST_BVOP_QUANT_SCALE  150
#define ENCODER_BEST_BVOP_QUANT_OFFSET 100

#define FRAME_TYPE_AUTO   0 /* or STATS_I, STATS_P, STATS_B to force a type */

#define CODED_FLAG_INTRA  0x02u /* the call wrote an intra frame */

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
    int32_t profile_level;   /* the stream's profile_and_level_indication,
                                0..255; 0: simple profile level 3 (0x03),
                                or advanced simple level 5 (0xF5) with
                                max_bvop_run above 0 or a layer flag other
                                than MEASURE_SSE */
    int32_t width;           /* even, 2..8190 */
    int32_t height;          /* even, 2..8190 */
    int32_t zone_count;      /* EncoderZone records at zone_list; <= 0: none */
    EncoderZone *zone_list;  /* ascending start_frame; copied at create,
                                for the plugins */
    int32_t plugin_count;    /* EncoderPlugin entries; <= 0: none */
    EncoderPlugin *plugin_list; /* read at create */
    int32_t reserved;        /* not read */
    int32_t max_bvop_run;    /* most consecutive B-frames; <= 0: none, and a
                                low-delay stream */
    uint32_t stream_flags;   /* STREAM_FLAG_ bits */
    int32_t frame_duration;  /* > 0: a fixed rate of time_resolution /
                                frame_duration frames a second; <= 0: a
                                variable rate, each frame's own duration
                                in ticks of 1/25 second */
    int32_t time_resolution; /* ticks per second of a fixed rate, > 0 */
    int32_t intra_period;    /* with automatic types, the most frames from
                                an intra frame to the next; <= 0: 10 seconds */
    int32_t drop_threshold;  /* a P- or S-frame with no more than this
                                percent of its macroblocks coded is dropped
                                (0: one with none coded; below 0: 0) */
    int32_t bvop_quant_scale;  /* B-frame quantisers (see Quantisers):
                                  percent of the mean; below 0: 0 */
    int32_t bvop_quant_offset; /* hundredths of a step added */
    int32_t quant_floor[3];    /* I, P, B: the lowest quantiser for the
                                  plugins (<= 0: 2); not applied */
    int32_t quant_ceiling[3];  /* the highest (<= 0: 31); not applied */
    void *instance;            /* out: the handle */
} EncoderCreateParams;

/* The most bytes one encoded frame takes in the output buffer, for a picture
   of width x height whose time lies up to `seconds` whole seconds past that
   of the reference frame coded before it (rounded up, at least 1; with
   B-frames a frame may lie max_bvop_run + 1 frames after it). Every value
   from 1 to 8 gives the same bound, so 1 serves wherever those gaps stay
   within 8 seconds, as at every ordinary frame rate. 256 bytes for the
   stream headers and signatures (201), the VOP header (36, and one bit per
   second), the closing stuffing and the rest of the last 32-bit word, which
   is stored whole; then 1462 per macroblock (11693 bits: every one of the
   64 levels of all six blocks as a 30-bit escape, with the longest
   macroblock header and vectors). A call of a packed stream may write a
   reference frame and a B-frame: twice this. Evaluated in int for every
   size the encoder accepts. */
#define QELT_MAX_FRAME_BYTES(width, height, seconds)                                                  \
    (256 + ((seconds) + 7) / 8 + 1462 * (((width) + 15) / 16) * (((height) + 15) / 16))

typedef struct EncoderFrameParams {
    int32_t version;
    uint32_t layer_flags;        /* LAYER_FLAG_ bits, taken at the next intra frame */
    const uint8_t *intra_matrix; /* with LAYER_FLAG_MPEG_QUANT: 64 weights in
                                    raster order, copied at the call and
                                    loaded at the next intra frame (the
                                    first taken as 8, a 0 as 1); null: keep
                                    the current ones (at first the standard
                                    defaults) */
    const uint8_t *inter_matrix; /* the same for inter blocks */
    int32_t aspect_ratio;        /* pixel aspect ratio, taken at intra frames:
                                    1 square, 2 12:11, 3 10:11, 4 16:11,
                                    5 40:33, 15 par_width:par_height; any
                                    other value is taken as 1 */
    int32_t par_width;           /* with 15: the ratio (signs dropped, 0 as
                                    1), in lowest terms and scaled so that
                                    neither exceeds 255 */
    int32_t par_height;
    int32_t duration;            /* ticks of this frame with a variable frame rate (< 1: 1) */
    uint32_t picture_flags;      /* PICTURE_FLAG_ bits of this picture's frame */
    uint32_t search_flags;       /* SEARCH_ bits of this picture's frame */
    ExternalPicture source_picture; /* width x height in an input format:
                                    PIXFMT_PLANAR, I420, YV12, a packed YUV
                                    or RGB format (| PIXFMT_VFLIP), copied at
                                    the call; PIXFMT_NONE: a flush */
    int32_t frame_type;          /* FRAME_TYPE_AUTO or a STATS_ code */
    int32_t quantiser;           /* 1..31 (see Quantisers); <= 0: automatic */
    int32_t bvop_sensitivity;    /* with B-frames and automatic types: added
                                    to the threshold under which a picture
                                    becomes a B-frame (40, less 18 for each
                                    B-frame already held, at least 5): above
                                    0 more B-frames, below 0 fewer; 0 in the
                                    measured sets. Read by the call that
                                    decides the type */
    void *output;                /* bitstream buffer, any alignment */
    int32_t output_size;         /* bytes at output; 0: the caller vouches for the
                                    call's bound (see ENCODER_OP_ENCODE) */
    uint32_t coded_flags;        /* out: CODED_FLAG_ bits */
} EncoderFrameParams;

/* The report of one frame (see Reports); every field but version is out. */
typedef struct EncoderStats {
    int32_t version;
    int32_t coded_type;     /* STATS_I, STATS_P, STATS_B or STATS_S (a
                               dropped frame: STATS_P, every macroblock
                               static); STATS_NOTHING: no frame, and the
                               fields below are left as they were */
    int32_t quantiser;      /* the frame's, 1..31 */
    uint32_t layer_flags;   /* the flags it was coded with */
    uint32_t picture_flags;
    int32_t frame_bytes;    /* its bytes in the stream, with the stream
                               headers of an intra frame and the not-coded
                               VOP of a packed reference */
    int32_t header_bytes;   /* frame_bytes less the coefficients' bytes */
    int32_t intra_mbs;      /* intra macroblocks */
    int32_t inter_mbs;      /* predicted macroblocks that code a vector or
                               coefficients (every macroblock of a B-frame) */
    int32_t static_mbs;     /* macroblocks that code nothing (0 in B-frames) */
    int32_t luma_sse;       /* squared error of the coded picture against
                               its source, with LAYER_FLAG_MEASURE_SSE (or a
                               plugin's PLUGIN_WANTS_SSE) while source copies
                               are kept (STREAM_FLAG_KEEP_SOURCE or a
                               plugin's PLUGIN_WANTS_SOURCE); else 0; at most
                               INT32_MAX */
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

int codec_encoder(void *instance, int operation, void *param1, void *param2);

#define ENCODER_OP_CREATE  0
#define ENCODER_OP_DESTROY 1
#define ENCODER_OP_ENCODE  2

#ifdef __cplusplus
}
#endif

#endif /* QELT_H */
