// Feeds arbitrary bytes to the window's load path as a dropped file:
// load_photo on Qt's offscreen platform, with Qt's readers, libheif, the RAW
// previews and the colour conversion behind it. An input
// of odd length loads for a screen of device pixel ratio 2. Every input must
// end in a preview that fits the preview box or in a German reason, never in
// a crash, a hang, a leak or memory out of proportion.

#include <unistd.h>

#include <QGuiApplication>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "preview/preview.h"
#include "processor_time_limit.h"

namespace {

// The file each input is written to, removed when the process ends.
class InputFile {
  public:
    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/load_fuzz_" + std::to_string(getpid()) +
               ".bin";
    }
    ~InputFile() { std::remove(path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string path;
};

// Qt's warnings about damaged pictures would drown libFuzzer's output.
void keep_quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt takes its own arguments, not libFuzzer's.
    static int argc = 1;
    static char name[] = "load_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(keep_quiet);
    static const QGuiApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProcessorTimeLimit limit;
    static const InputFile input;
    {
        std::ofstream file(input.path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const qreal ratio = size % 2 == 0 ? 1.0 : 2.0;
    const auto loaded = load_photo(input.path, ratio);
    if (loaded) {
        const int box = preview_box_for(ratio);
        const QImage& preview = loaded->preview;
        if (preview.isNull() || preview.width() > box || preview.height() > box) std::abort();
    } else if (loaded.failure().text().find('\n') != std::string::npos) {
        // A failure is one line, for the console and the message box.
        std::abort();
    }
    return 0;
}
