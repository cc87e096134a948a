// Writes a 16-bit RGB PNG of smooth gradients and fine grain, the source of
// the window benchmark's 10-bit AVIF.
// Usage: make_bench_png16 OUT.png WIDTH HEIGHT

#include <QGuiApplication>
#include <QImage>
#include <QRgba64>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_bench_png16 OUT.png WIDTH HEIGHT\n";
        return 2;
    }
    const int width = std::stoi(argv[2]);
    const int height = std::stoi(argv[3]);
    if (width <= 0 || height <= 0) return 2;
    // Each pixel takes four 16-bit channels, the layout of QRgba64, which is what lets the loop
    // write whole pixels through the cast row pointer.
    QImage picture(width, height, QImage::Format_RGBX64);
    // The fixed seed repeats the same random sequence on each run.
    std::minstd_rand grain(42);
    std::uniform_int_distribution<int> noise(-600, 600);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto channel = [&](int base) {
                return static_cast<std::uint16_t>(std::clamp(base + noise(grain), 0, 65535));
            };
            // Multiplying before dividing keeps the integer gradient smooth: with width 4000, x =
            // 2000 gives 8000 + 25000 = 33000, whereas x / width would be 0.
            row[x] = QRgba64::fromRgba64(
                channel(8000 + 50000 * x / width), channel(12000 + 40000 * y / height),
                channel(30000 + 20000 * (x + y) / (width + height)), 65535);
        }
    }
    // For PNG, quality 100 means the least compression; the pixels stay lossless either way.
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG", 100)) {
        std::cerr << "make_bench_png16: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
