// Media files for the media tests: WAV read back, Ogg Vorbis made, MP4 read back, each
// through the libraries the runner writes with.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/runner/harness.h"

namespace media_test {

// A 16-bit PCM WAV file: its header's fields and its samples.
struct Wav {
    // Set as the last step of readWav, so it stays false after an early return, even if rate and
    // channels were already filled in.
    bool ok = false;
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

// Reads a little-endian number of up to four bytes: 44 AC 00 00 gives 0xAC44 = 44100. The cast to
// uint8_t keeps bytes of 0x80 and above from being sign-extended. The caller must have checked
// that the bytes exist.
inline uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= uint32_t(uint8_t(b[at + k])) << (8 * k);
    return v;
}

// Takes just the plain layout, a 44-byte header with the data chunk straight after the format. A
// file with extra chunks in between is returned as not ok.
inline Wav readWav(const std::string& path) {
    const std::string b = runner_test::slurp(path);
    Wav w;
    // The size is tested first, so the fixed offsets read afterwards lie inside the string.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0)
        return w;
    // The RIFF size leaves out its own 8 leading bytes. Format 1 is uncompressed PCM, and the
    // samples must have 16 bits.
    if (le(b, 4, 4) != b.size() - 8 || le(b, 20, 2) != 1 || le(b, 34, 2) != 16) return w;
    w.channels = int(le(b, 22, 2));
    w.rate = int(le(b, 24, 4));
    const uint32_t bytes = le(b, 40, 4);
    // The data must fill the rest of the file exactly, which catches a header not updated at the
    // end. The byte rate must agree too: 44100 * 2 channels * 2 bytes = 176400.
    if (bytes != b.size() - 44 || le(b, 28, 4) != uint32_t(w.rate * w.channels * 2)) return w;
    w.samples.resize(bytes / 2);
    // The cast brings back the sign: 0xFFF9 becomes -7.
    for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = int16_t(le(b, 44 + i * 2, 2));
    w.ok = true;
    return w;
}

// An Ogg Vorbis file of mono samples (libvorbis through libavcodec).
inline bool writeOgg(const std::string& path, const std::vector<float>& mono, int rate) {
    // Looked up by name, and null where libavcodec was built without libvorbis; the function then
    // returns false.
    const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
    AVFormatContext* fmt = nullptr;
    if (codec == nullptr || avformat_alloc_output_context2(&fmt, nullptr, "ogg", path.c_str()) < 0) return false;
    AVStream* stream = avformat_new_stream(fmt, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = rate;
    // Planar floats: with one channel the first plane is a plain array, so the input can be copied
    // in as it is.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = 6 * FF_QP2LAMBDA;
    // One tick is one sample, so a frame's timestamp is simply the index of its first sample.
    c->time_base = AVRational{1, rate};
    // Has to be set before the encoder is opened, since that is when it decides where its headers
    // go.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The order matters: the stream's parameters are copied from the opened encoder, and the file
    // must be open before the header is written.
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0 &&
              avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    stream->time_base = c->time_base;
    ok = ok && avformat_write_header(fmt, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Writes out whatever packets the encoder has ready. Times are rescaled because writing the
    // header may change the stream's time base. The write takes over the packet's data, leaving it
    // blank for the next round.
    const auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = 0;
            av_interleaved_write_frame(fmt, packet);
        }
    };
    // The frame size is known only once the encoder is open, and the test of ok comes first for
    // that reason. The last piece may be shorter.
    for (size_t at = 0; ok && at < mono.size(); at += size_t(c->frame_size)) {
        const int n = int(std::min(mono.size() - at, size_t(c->frame_size)));
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        // The buffer is sized from the sample count, format and layout, so these are set first.
        // They are set anew each time because av_frame_unref clears them.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok) break;
        std::memcpy(frame->data[0], mono.data() + at, size_t(n) * sizeof(float));
        frame->pts = int64_t(at);
        ok = avcodec_send_frame(c, frame) >= 0;
        // The encoder keeps its own reference to the data if it needs it, so the frame can be
        // emptied for the next piece.
        av_frame_unref(frame);
        drain();
    }
    if (ok) {
        // A null frame marks the end and makes the encoder give up the packets it still holds;
        // they must be written before the trailer.
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(fmt) >= 0;
    }
    // Failures after the set-up come through here too, so the file is closed and all is freed
    // either way.
    if (fmt->pb != nullptr) avio_closep(&fmt->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_free_context(fmt);
    return ok;
}

// An MP4 read back and decoded: each stream's description, every video frame as
// 0x00RRGGBB pixels with its time, every audio sample (the first channel).
struct Movie {
    // Tells that the file opened, its streams were found and reading came to an end. It does not
    // tell how much was decoded.
    bool ok = false;
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    int64_t videoDurationMs = -1;  // the stream's, from its header
    int videoConfigBytes = 0;      // the decoder's set-up in the file's header (avcC, esds)
    std::vector<int64_t> frameMs;  // each decoded frame's time
    // Each picture is width * height pixels, row by row from the top, at the same index as its
    // time in frameMs.
    std::vector<std::vector<uint32_t>> frames;
    int audioRate = 0, audioChannels = 0;
    int64_t audioDurationFrames = -1;  // the stream's, from its header, in samples
    std::vector<float> audio;          // decoded, first channel
};

inline Movie readMp4(const std::string& path) {
    Movie m;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return m;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return m;
    }
    // Indexed by stream number. A stream without a decoder keeps a null entry, which the loops
    // below skip.
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (codec == nullptr) continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], p);
        // Tells the decoder the unit of the packets' timestamps.
        decoders[i]->pkt_timebase = fmt->streams[i]->time_base;
        avcodec_open2(decoders[i], codec, nullptr);
        const AVRational tb = fmt->streams[i]->time_base;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            m.videoCodec = codec->name;
            m.width = p->width;
            m.height = p->height;
            m.videoDurationMs = av_rescale_q(fmt->streams[i]->duration, tb, AVRational{1, 1000});
            m.videoConfigBytes = p->extradata_size;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            m.audioCodec = codec->name;
            m.audioRate = p->sample_rate;
            m.audioChannels = p->ch_layout.nb_channels;
            // With a time base of one over the sample rate, a duration comes out as a number of
            // samples.
            m.audioDurationFrames = av_rescale_q(fmt->streams[i]->duration, tb, AVRational{1, p->sample_rate});
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Collects every frame the decoder has ready. It is used after each packet and again at the
    // end, as one packet may yield no frame or several.
    const auto take = [&](unsigned s) {
        AVCodecContext* d = decoders[s];
        while (avcodec_receive_frame(d, frame) == 0) {
            if (d->codec_type == AVMEDIA_TYPE_VIDEO) {
                std::vector<uint32_t> rgb(size_t(frame->width) * frame->height);
                // Accurate rounding: without it this libswscale leaves the last columns of a
                // width that is no multiple of 16 unwritten.
                SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                                 frame->height, AV_PIX_FMT_0RGB32, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rgb.data())};
                const int strides[1] = {frame->width * 4};
                // The video is read as BT.709 in limited range (0) and turned into full-range RGB
                // (1). The last three values leave brightness, contrast and saturation as they
                // are, 1 << 16 being 1.0 in fixed point.
                sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                         1, 0, 1 << 16, 1 << 16);
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                sws_freeContext(sws);
                // The top byte of this pixel format is unused and its content undefined, so it is
                // cleared to let tests compare with 0x00RRGGBB values.
                for (uint32_t& p : rgb) p &= 0x00FFFFFF;
                m.frames.push_back(std::move(rgb));
                m.frameMs.push_back(av_rescale_q(frame->best_effort_timestamp, fmt->streams[s]->time_base, AVRational{1, 1000}));
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                // In planar audio the first plane is the first channel, and other channels are
                // left out.
                const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
                m.audio.insert(m.audio.end(), plane, plane + frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        const unsigned s = unsigned(packet->stream_index);
        if (s < decoders.size() && decoders[s] != nullptr && avcodec_send_packet(decoders[s], packet) >= 0) take(s);
        av_packet_unref(packet);
    }
    for (unsigned s = 0; s < decoders.size(); ++s) {
        if (decoders[s] == nullptr) continue;
        // A null packet flushes the decoder. Frames held back for reordering come out only now, so
        // without this the last pictures could be missing.
        avcodec_send_packet(decoders[s], nullptr);
        take(s);
        avcodec_free_context(&decoders[s]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    m.ok = true;
    return m;
}

}  // namespace media_test
