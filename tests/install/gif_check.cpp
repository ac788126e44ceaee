// gif_check: reads a GIF through giflib and prints "(N frames, W x H)" when every frame
// decodes, has a palette and lies on the logical screen; otherwise names the fault.
#include <gif_lib.h>

#include <cstdio>

// Checks one GIF in stages: open, decode every frame, then test the screen size and each frame's
// place and palette. The first fault sets the status and ends the checks. The exit code is 0 for a
// good file, 1 for a faulty one and 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_check FILE.gif\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(error));
        return 1;
    }
    int status = 0;
    if (DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(gif->Error));
        status = 1;
    } else if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->ImageCount < 1) {
        std::fprintf(stderr, "%s: empty (%d x %d, %d frames)\n", argv[1], gif->SWidth, gif->SHeight,
                     gif->ImageCount);
        status = 1;
    }
    for (int i = 0; status == 0 && i < gif->ImageCount; ++i) {
        const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
        // A frame may touch the edge but not cross it: on a screen 100 wide, left 90 with width 10
        // passes and width 11 fails.
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > gif->SWidth ||
            d.Top + d.Height > gif->SHeight) {
            std::fprintf(stderr, "%s: frame %d (%d, %d, %d x %d) leaves the %d x %d screen\n", argv[1], i, d.Left,
                         d.Top, d.Width, d.Height, gif->SWidth, gif->SHeight);
            status = 1;
        } else if (d.ColorMap == nullptr && gif->SColorMap == nullptr) {
            std::fprintf(stderr, "%s: frame %d has no palette\n", argv[1], i);
            status = 1;
        }
    }
    if (status == 0) std::printf("(%d frames, %d x %d)\n", gif->ImageCount, gif->SWidth, gif->SHeight);
    // Closing frees gif, so the summary above has to be printed first.
    DGifCloseFile(gif, &error);
    return status;
}
