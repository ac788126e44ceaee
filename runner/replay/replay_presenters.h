// The replay's parts in a run, each a presenter beside the scene's others:
//
//   --record NAME.replay (live): Recorder takes every input event the live window applies,
//     stamped with the first frame that sees it, and every frame's time and CRCs; at the
//     end it writes NAME.replay and NAME.crc.
//   --replay NAME.replay (headless): Player gives the scene the recorded events, each
//     before the frame that saw it, and moves the manual clock so that every frame begins
//     at its recorded time (nextTick): the scene gets the same input and the same host.time
//     and host.dt at every frame, and so makes the same frames.
//   --write-crcs NAME.crc: CrcWriter writes the CRCs of every frame.
//   --check ... --expect NAME.crc: Checker compares each frame the file lists as it is made;
//     the first that differs ends the run with an error naming it, after writing our frame
//     and a picture of the blocks that differ.
//
// Frames are counted as the scene counts them: frameBegins(n) comes as frame n begins,
// before its input is read, and the n-th frame() call is frame n's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/present/presenter.h"
#include "runner/replay/input_event.h"
#include "runner/replay/replay_file.h"

namespace runner::replay {

class CrcWriter : public Presenter {
public:
    explicit CrcWriter(std::string path) : path_(std::move(path)) {}
    bool frame(const uint32_t* pixels, int width, int height, uint32_t tickMs, std::string& error) override;
    bool finish(std::string& error) override;
    std::string written() const override;

protected:
    std::string path_;
    std::vector<FrameCrc> crcs_;
    bool wrote_ = false;
};

class Recorder : public CrcWriter {
public:
    // crcPath: where the session's frame CRCs go (NAME.crc beside NAME.replay).
    Recorder(std::string replayPath, std::string crcPath, std::string scene, uint32_t seed);
    // An event the live window applied, at any poll between two frames.
    void input(const InputEvent& e);
    void frameBegins(long frame, uint32_t tickMs, uint32_t polledMs) override;
    bool finish(std::string& error) override;
    std::string written() const override;

private:
    std::string replayPath_;
    Replay replay_;
};

class Player : public Presenter {
public:
    explicit Player(Replay replay) : replay_(std::move(replay)) {}
    // The tick the headless clock moves to at a poll that finds it at `now`. The clock is
    // led so that every frame's loop reads what it read live, and the frame then begins at
    // its recorded time: to the next frame's polled time while that lies ahead, then, at the
    // poll that reads it (which begins the frame, its deadline being what it was live), to
    // the frame's time; one more once the recorded frames are over.
    uint32_t nextTick(uint32_t now) const;
    void frameBegins(long frame, uint32_t, uint32_t) override { begun_ = frame; }
    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override { return true; }
    bool poll() override;
    bool mouse(MouseState& out) const override;
    bool pads(PadStates& out) const override;
    void takePadPresses(PadPresses& presses) override { input_.takePadPresses(presses); }
    void takeMouseEdges(std::vector<MouseEdge>& edges) override { input_.takeMouseEdges(edges); }

private:
    Replay replay_;
    long begun_ = 0;
    size_t next_ = 0;  // the first event not yet given
    LiveInput input_;
};

class Checker : public Presenter {
public:
    // expectPath names the file in messages; pictures of a frame that differs go to dir.
    Checker(std::string expectPath, std::vector<FrameCrc> expected, std::string dir)
        : expectPath_(std::move(expectPath)), expected_(std::move(expected)), dir_(std::move(dir)) {}
    bool frame(const uint32_t* pixels, int width, int height, uint32_t tickMs, std::string& error) override;
    // Fails when a frame listed was never made (the run ended before it).
    bool finish(std::string& error) override;
    // "all 30 frames listed in NAME.crc match" once the run passed.
    std::string verdict() const;

private:
    std::string expectPath_;
    std::vector<FrameCrc> expected_;
    std::string dir_;
    long frames_ = 0;
    size_t next_ = 0;  // the first expected frame not yet compared
};

// The picture of a frame that differs from the CRCs it should have: our frame, faded in
// the blocks whose CRC matches, as it is in those that differ, each of those outlined in red.
std::vector<uint32_t> differencePicture(const uint32_t* pixels, int width, int height, const FrameCrc& ours,
                                        const FrameCrc& expected, int& blocksDiffering);

}  // namespace runner::replay
