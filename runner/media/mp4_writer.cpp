// MP4 writing: frames and sound encoded and muxed into one file through FFmpeg's libraries.
//
// Frames are converted to yuv420p by libswscale, encoded by libavcodec and muxed with the
// sound by libavformat. Video timestamps are milliseconds.
#include "runner/media/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "runner/media/unfinished_files.h"

namespace runner::media {

namespace {

// av_strerror fills the buffer with a generic text even for a code it does not know, so the result
// can go straight into a message.
std::string reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Everything one MP4 needs from open to close. headerWritten says whether frames and sound are
// accepted; created says whether a failure has a file to take away. The two differ while open
// writes the header: the file exists by then, but nothing may be added yet.
struct Mp4Writer::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;          // of the frames given
    int codedWidth = 0, codedHeight = 0;  // even, as 4:2:0 needs
    std::vector<uint32_t> padded;
    std::map<int64_t, int64_t> durations;  // frame time -> how long it shows, until its packet is out
    int64_t lastTime = -1;
    int channels = 0;
    std::vector<int16_t> pendingAudio;  // less than one encoder frame
    // Counted in samples per channel, which is also the unit of the audio time base, so it needs
    // no conversion.
    int64_t audioPts = 0;
    bool headerWritten = false;
    int unfinished = -1;  // its slot in the list of files not yet whole
    bool created = false;  // the file exists

    // The output is closed before the format context goes, since avformat_free_context does not
    // close pb and the pointer to it would be lost. The FFmpeg free functions accept null, so a
    // State left half built by a failed open is released the same way.
    ~State() {
        markFinished(unfinished);
        if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
    }

    // Every failure ends the file: once it was created it is closed and removed, since
    // the packets before the failure (or a trailer written after it) could make a shorter
    // video that looks whole; nothing more is written.
    bool fail(const std::string& what, int code, std::string& error) {
        // A negative code is an FFmpeg error and its text is added in brackets; 0 marks a failure
        // found here, which has only the words in what.
        error = path + ": " + what + (code < 0 ? " (" + reason(code) + ")" : "");
        // With this cleared, addFrame and addAudio refuse further input and close returns at once
        // without writing a trailer.
        headerWritten = false;
        if (created) {
            avio_closep(&format->pb);
            removePartialFile(path);
            created = false;
        }
        return false;
    }

    // Opens the encoder and gives it a stream of the file.
    bool startStream(AVCodecContext* codec, AVStream*& stream, std::string& error) {
        // The codec context must be fully set up by now: opening it fixes the settings and
        // produces the global headers that avcodec_parameters_from_context then copies into the
        // stream.
        const int status = avcodec_open2(codec, codec->codec, nullptr);
        if (status < 0) return fail(std::string("cannot start the ") + codec->codec->name + " encoder", status, error);
        stream = avformat_new_stream(format, nullptr);
        if (stream == nullptr) return fail("out of memory", 0, error);
        avcodec_parameters_from_context(stream->codecpar, codec);
        // Only a wish: avformat_write_header may choose another time base for the stream, which is
        // why drain rescales each packet.
        stream->time_base = codec->time_base;
        return true;
    }

    // Every packet the encoder has ready, into the file.
    bool drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
        // One frame sent may yield no packet, or several held back from earlier frames, so this
        // loops until the encoder has nothing more. EAGAIN means it wants another frame; EOF comes
        // only once close has sent the null frame.
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return fail("cannot encode", status, error);
            if (codec == video) {
                // Packets can leave the encoder later than their frames and in another order, so
                // the duration is found by timestamp. This has to come before the rescaling, while
                // pts is still in the milliseconds used as the key.
                const auto it = durations.find(packet->pts);
                if (it != durations.end()) {
                    packet->duration = it->second;
                    durations.erase(it);
                }
            }
            // Converts pts, dts and duration together. If the muxer settled on 1/16000 for the
            // video, a frame at 33 ms gets pts 528.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round. It may hold packets back to put sound and video in order of
            // time.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) return fail("cannot write", written, error);
        }
    }

    // Takes interleaved samples and sends them as one frame. The encoder wants exactly frame_size
    // samples per channel, except that the last frame may be shorter if the codec allows it;
    // addAudio and close see to that.
    bool encodeAudio(const int16_t* samples, int frames, std::string& error) {
        // The encoder may still hold a reference to the buffer from the last call; writing into it
        // directly could change sound already handed over.
        int status = av_frame_make_writable(sound);
        if (status < 0) return fail("out of memory", status, error);
        sound->nb_samples = frames;
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(sound->data[c]);
            // Splits the interleaved samples into one plane per channel: in stereo, samples 0, 2,
            // 4 go to plane 0 and 1, 3, 5 to plane 1. Dividing by 32768 maps -32768 to -1.0 and
            // 32767 to just under 1.0.
            for (int i = 0; i < frames; ++i) plane[i] = samples[i * channels + c] / 32768.0f;
        }
        sound->pts = audioPts;
        audioPts += frames;
        status = avcodec_send_frame(audio, sound);
        if (status < 0) return fail("cannot encode the sound", status, error);
        return drain(audio, audioStream, error);
    }
};

Mp4Writer::Mp4Writer() : state_(std::make_unique<State>()) {}

// A writer dropped while open still finishes its file, but a failure then goes unreported; call
// close to learn of it.
Mp4Writer::~Mp4Writer() {
    std::string ignored;
    close(ignored);
}

// The name belongs to libavcodec's codec description, not to this object. It is empty until open
// has chosen an encoder.
const char* Mp4Writer::videoCodec() const {
    return state_->video != nullptr ? state_->video->codec->name : "";
}

bool Mp4Writer::open(const std::string& path, const VideoFormat& f, std::string& error) {
    // The encoders report their statistics on stderr; failures come back as our errors.
    av_log_set_level(AV_LOG_ERROR);
    state_ = std::make_unique<State>();
    frames_ = 0;
    audioFrames_ = 0;
    State& s = *state_;
    s.path = path;
    // The file is not created until all the encoders are ready, so a failure up to that point
    // leaves whatever is already at path untouched.
    if (f.width < 1 || f.height < 1 || f.width > 8192 || f.height > 8192) return s.fail("unsupported frame size", 0, error);
    // The muxer is asked for by name, so the path's extension does not matter.
    int status = avformat_alloc_output_context2(&s.format, nullptr, "mp4", path.c_str());
    if (status < 0) return s.fail("cannot make an MP4", status, error);
    s.packet = av_packet_alloc();
    s.picture = av_frame_alloc();
    s.sound = av_frame_alloc();
    if (s.packet == nullptr || s.picture == nullptr || s.sound == nullptr) return s.fail("out of memory", 0, error);
    // MP4 keeps codec headers once in the file's index rather than in the stream, and the encoders
    // have to be told so before they are opened.
    const bool globalHeader = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    // H.264 plays everywhere; Debian's libavcodec has it through libx264. The fallback is
    // libavcodec's own MPEG-4 Visual encoder.
    const AVCodec* codec = f.h264 ? avcodec_find_encoder_by_name("libx264") : nullptr;
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return s.fail("this libavcodec has no H.264 or MPEG-4 encoder", 0, error);
    s.width = f.width;
    s.height = f.height;
    // Rounds up to even: 101 becomes 102, while 100 becomes 101 and loses its low bit again,
    // staying 100.
    s.codedWidth = (f.width + 1) & ~1;
    s.codedHeight = (f.height + 1) & ~1;
    s.video = avcodec_alloc_context3(codec);
    if (s.video == nullptr) return s.fail("out of memory", 0, error);
    s.video->width = s.codedWidth;
    s.video->height = s.codedHeight;
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, so addFrame's times serve as timestamps unchanged and frames may
    // be spaced unevenly.
    s.video->time_base = AVRational{1, 1000};
    // A nominal rate only: 33 ms gives 1000/33, about 30.3 frames a second. The max keeps a period
    // of 0 from becoming a zero denominator.
    s.video->framerate = AVRational{1000, std::max(f.frameMs, 1)};
    s.video->color_range = AVCOL_RANGE_MPEG;
    s.video->colorspace = AVCOL_SPC_BT709;
    s.video->color_primaries = AVCOL_PRI_BT709;
    s.video->color_trc = AVCOL_TRC_BT709;
    if (globalHeader) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(s.video->priv_data, "preset", "veryfast", 0);
        av_opt_set(s.video->priv_data, "crf", "18", 0);  // sprites' sharp edges want a high quality
    } else {
        // Constant quality instead of a target bit rate: quantiser 3, given in the lambda units
        // that global_quality uses.
        s.video->flags |= AV_CODEC_FLAG_QSCALE;
        s.video->global_quality = FF_QP2LAMBDA * 3;
    }
    if (!s.startStream(s.video, s.videoStream, error)) return false;

    s.picture->format = AV_PIX_FMT_YUV420P;
    s.picture->width = s.codedWidth;
    s.picture->height = s.codedHeight;
    status = av_frame_get_buffer(s.picture, 0);
    if (status < 0) return s.fail("out of memory", status, error);
    // Full-range RGB to limited-range BT.709, as the stream is tagged.
    s.scaler = sws_getContext(s.codedWidth, s.codedHeight, AV_PIX_FMT_0RGB32, s.codedWidth, s.codedHeight,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) return s.fail("cannot convert the frames to yuv420p", 0, error);
    // The 1 and 0 are the source and destination ranges, full and limited. Without this call
    // swscale would use its default matrix, and colours would be off in players that follow the
    // BT.709 tags set above.
    sws_setColorspaceDetails(s.scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);

    if (f.audioRate > 0) {
        // libavcodec's own AAC encoder: no external library, and MP4's usual sound.
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (aac == nullptr) return s.fail("this libavcodec has no AAC encoder", 0, error);
        s.channels = f.audioChannels;
        s.audio = avcodec_alloc_context3(aac);
        if (s.audio == nullptr) return s.fail("out of memory", 0, error);
        s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        s.audio->sample_rate = f.audioRate;
        av_channel_layout_default(&s.audio->ch_layout, f.audioChannels);
        s.audio->bit_rate = f.audioChannels == 1 ? 96000 : 160000;
        s.audio->time_base = AVRational{1, f.audioRate};
        if (globalHeader) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (!s.startStream(s.audio, s.audioStream, error)) return false;
        s.sound->format = AV_SAMPLE_FMT_FLTP;
        s.sound->sample_rate = f.audioRate;
        // frame_size is known only once startStream has opened the encoder, and
        // av_frame_get_buffer sizes the planes from it, so this order matters.
        s.sound->nb_samples = s.audio->frame_size;
        av_channel_layout_copy(&s.sound->ch_layout, &s.audio->ch_layout);
        status = av_frame_get_buffer(s.sound, 0);
        if (status < 0) return s.fail("out of memory", status, error);
    }

    status = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return s.fail("cannot create the file", status, error);
    // Listed only after avio_open succeeded, so that an abrupt end of the process does not delete
    // a file this writer had not opened.
    s.unfinished = markUnfinished(path);
    s.created = true;
    // Streams cannot be added after the header, so both have been started by now.
    status = avformat_write_header(s.format, nullptr);
    if (status < 0) return s.fail("cannot write the MP4 header", status, error);
    s.headerWritten = true;
    return true;
}

bool Mp4Writer::addFrame(const uint32_t* pixels, int64_t timeMs, int64_t durationMs, std::string& error) {
    State& s = *state_;
    if (!s.headerWritten) return s.fail("the MP4 is not open", 0, error);
    // lastTime starts at -1, so the first frame may be at 0 but not before. A repeated time is
    // refused too, since it would also clash as a key in durations. Like other failures this ends
    // the file, so the caller cannot skip the frame and go on.
    if (timeMs <= s.lastTime) return s.fail("frame times must grow", 0, error);
    const uint32_t* source = pixels;
    if (s.codedWidth != s.width || s.codedHeight != s.height) {
        s.padded.resize(static_cast<size_t>(s.codedWidth) * s.codedHeight);
        // Repeats the last row and column instead of adding black, which would bleed into the edge
        // through the shared chroma. A 5x3 frame becomes 6x4: row 3 is a copy of row 2, and column
        // 5 of column 4.
        for (int y = 0; y < s.codedHeight; ++y) {
            const uint32_t* row = pixels + static_cast<size_t>(std::min(y, s.height - 1)) * s.width;
            uint32_t* out = s.padded.data() + static_cast<size_t>(y) * s.codedWidth;
            std::copy(row, row + s.width, out);
            if (s.codedWidth != s.width) out[s.width] = row[s.width - 1];
        }
        source = s.padded.data();
    }
    int status = av_frame_make_writable(s.picture);
    if (status < 0) return s.fail("out of memory", status, error);
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(source)};
    const int strides[1] = {s.codedWidth * 4};
    sws_scale(s.scaler, planes, strides, 0, s.codedHeight, s.picture->data, s.picture->linesize);
    s.picture->pts = timeMs;
    // Stored before the frame is sent, because drain may need it at once. A duration of 0 or less
    // counts as 1 ms.
    s.durations[timeMs] = std::max<int64_t>(durationMs, 1);
    s.lastTime = timeMs;
    status = avcodec_send_frame(s.video, s.picture);
    if (status < 0) return s.fail("cannot encode a frame", status, error);
    if (!s.drain(s.video, s.videoStream, error)) return false;
    // Counts frames the encoder accepted; their packets may still be inside it until close.
    ++frames_;
    return true;
}

bool Mp4Writer::addAudio(const int16_t* samples, int64_t frames, std::string& error) {
    State& s = *state_;
    if (!s.headerWritten || s.audio == nullptr) return s.fail("the MP4 has no audio track", 0, error);
    const int block = s.audio->frame_size;
    s.pendingAudio.insert(s.pendingAudio.end(), samples, samples + frames * s.channels);
    size_t used = 0;
    // Encodes whole blocks and keeps the rest for the next call. With a block of 1024 in stereo,
    // 5000 pending values give two blocks of 2048 and leave 904.
    while (s.pendingAudio.size() - used >= static_cast<size_t>(block) * s.channels) {
        if (!s.encodeAudio(s.pendingAudio.data() + used, block, error)) return false;
        used += static_cast<size_t>(block) * s.channels;
    }
    // Erased once after the loop, so the remainder is moved only once however many blocks were
    // encoded.
    s.pendingAudio.erase(s.pendingAudio.begin(), s.pendingAudio.begin() + static_cast<ptrdiff_t>(used));
    audioFrames_ += frames;
    return true;
}

bool Mp4Writer::close(std::string& error) {
    State& s = *state_;
    // Nothing to finish: not opened, already closed, or failed earlier, in which case that call
    // gave the error. So true here does not prove that a file exists.
    if (!s.headerWritten) return true;
    s.headerWritten = false;
    // A null frame tells the encoder that no more input comes; drain then collects what it held
    // back, up to EOF.
    const auto flush = [&](AVCodecContext* codec, AVStream* stream) {
        const int status = avcodec_send_frame(codec, nullptr);
        return status < 0 ? s.fail("cannot finish encoding", status, error) : s.drain(codec, stream, error);
    };
    bool ok = true;
    if (s.audio != nullptr) {
        const int left = static_cast<int>(s.pendingAudio.size()) / s.channels;
        // An encoder that cannot take a short last frame gets it filled up with silence. With 904
        // stereo values left and a block of 1024, that is 452 samples per channel padded to 1024.
        if (left > 0 && (s.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) == 0) {
            s.pendingAudio.resize(static_cast<size_t>(s.audio->frame_size) * s.channels, 0);
        }
        if (left > 0) ok = s.encodeAudio(s.pendingAudio.data(), static_cast<int>(s.pendingAudio.size()) / s.channels, error);
        ok = ok && flush(s.audio, s.audioStream);
    }
    ok = ok && flush(s.video, s.videoStream);
    if (ok) {
        // Comes after both encoders are flushed, since the trailer writes out the queued packets
        // and the index that covers them.
        const int status = av_write_trailer(s.format);
        if (status < 0) ok = s.fail("cannot finish the MP4", status, error);
    }
    if (!ok) return false;  // the file is gone
    // Closing writes out what is still buffered, so a full disk may show only here. created is
    // still true, so fail removes the file.
    const int closed = avio_closep(&s.format->pb);
    if (closed < 0) return s.fail("cannot finish the MP4", closed, error);
    s.created = false;
    markFinished(s.unfinished);
    s.unfinished = -1;
    return true;
}

}  // namespace runner::media
