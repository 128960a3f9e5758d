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
 *   the bytes written, 0 when the picture is held; RESULT_BAD_FORMAT when
 *   the picture's format is not an input format, a plane it reads is null
 *   or a stride's magnitude is below the bytes of the row it steps (w for
 *   Y and for PIXFMT_I420 and YV12, w/2 for the chroma of PIXFMT_PLANAR,
 *   w times 2, 3 or 4 for the packed and RGB formats; negative strides as
 *   under Pictures); RESULT_FAIL for a null output or handle, or an
 *   output_size below 0 or, when positive, below the call's bound (under
 *   Output); RESULT_NO_MORE_OUTPUT for a flush with nothing left to code.
 *   A call refused with RESULT_BAD_FORMAT or RESULT_FAIL queues nothing
 *   and changes nothing: the next call goes on as if it had not been made.
 *   Frame types: frame_type STATS_I, STATS_P or STATS_B forces one, any
 *   other value leaves it to the encoder (intra at the start and every
 *   intra_period frames). The first frame is always intra; a B-frame
 *   beyond max_bvop_run in a row becomes a P-frame. layer_flags, the
 *   matrices and the aspect ratio take effect at the next intra frame.
 *   B-frames: a B-frame is held until the reference after it is coded.
 *   Without STREAM_FLAG_PACKED each call then writes one VOP: the
 *   reference, then each held B-frame in a call of its own. With it the
 *   reference and the first B-frame go out together, each further
 *   B-frame in a call of its own, and one more call writes a not-coded
 *   VOP in place of the reference. With STREAM_FLAG_CLOSED_GOV an intra
 *   frame waits while the last held B-frame is coded as a P-frame.
 *   Flush calls code what is held (the last held B-frame as a P-frame)
 *   and then return RESULT_NO_MORE_OUTPUT.
 *   A P-frame of which no more than drop_threshold percent of the
 *   macroblocks would be coded is dropped: a not-coded VOP (the previous
 *   picture) takes its place, never while B-frames wait for it.
 *   Reports: stats (and the plugins' POST_FRAME) describe one frame each,
 *   once: coded_type STATS_NOTHING when the call reports none. With
 *   B-frames and no packing a reference is reported when the next
 *   reference starts, the last one by the flush that returns
 *   RESULT_NO_MORE_OUTPUT; otherwise a frame is reported by the call that
 *   finishes it (a packed reference with its not-coded VOP).
 *   Output: the VOPs start at output, any alignment; the bytes before it
 *   are not touched. A call writes at most its bound: QELT_MAX_FRAME_BYTES
 *   (twice that in a packed stream), with seconds the most whole seconds
 *   from the reference of a frame the call may code to that frame, at
 *   least 1 (any gap below 9 seconds gives the bound of 1). With
 *   output_size 0 the caller vouches for the bound; a positive output_size
 *   below it is refused.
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
 * Threads: separate encoder instances may run on separate threads.
 */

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
#define PICTURE_FLAG_RD_DECISION        0x0100u /* P/S macroblock modes by rate and distortion */
#define PICTURE_FLAG_TOP_FIELD_FIRST    0x0200u
#define PICTURE_FLAG_ALTERNATE_SCAN     0x0400u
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
    int32_t width;           /* even, 2..8190 */
    int32_t height;          /* even, 2..8190 */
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
    int32_t duration;            /* ticks of this frame with a variable frame rate (< 1: 1) */
    uint32_t picture_flags;      /* PICTURE_FLAG_ bits */
    uint32_t search_flags;       /* SEARCH_ bits */
    ExternalPicture source_picture; /* PIXFMT_NONE: flush */
    int32_t frame_type;          /* FRAME_TYPE_AUTO or a STATS_ code */
    int32_t quantiser;           /* <= 0: automatic */
    int32_t bvop_sensitivity;
    void *output;                /* bitstream buffer, any alignment */
    int32_t output_size;         /* bytes at output; 0: the caller vouches for the
                                    call's bound (see ENCODER_OP_ENCODE) */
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

int codec_encoder(void *instance, int operation, void *param1, void *param2);

#define ENCODER_OP_CREATE  0
#define ENCODER_OP_DESTROY 1
#define ENCODER_OP_ENCODE  2

#ifdef __cplusplus
}
#endif

#endif /* QELT_H */
