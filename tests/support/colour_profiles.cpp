// ICC profiles built with Little CMS: profiles Qt cannot apply, for the
// colour tests and the fuzz seeds.
#include <lcms2.h>

#include "test_support.h"

namespace test_support {

namespace {

// Inks of a press, duller than the plain formula's pure cyan, magenta and
// yellow: how much of red, green and blue each one takes away at full strength.
constexpr double kInkAbsorbs[3][3] = {{0.85, 0.25, 0.05}, {0.10, 0.80, 0.20}, {0.02, 0.08, 0.75}};

int sample_press(const cmsUInt16Number in[], cmsUInt16Number out[], void* to_lab) {
    const double black = 1.0 - in[3] / 65535.0 * 0.9;
    double rgb[3] = {black, black, black};
    for (int ink = 0; ink < 3; ++ink) {
        for (int c = 0; c < 3; ++c) rgb[c] *= 1.0 - in[ink] / 65535.0 * kInkAbsorbs[ink][c];
    }
    cmsCIELab lab{};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(to_lab), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

// An RGB display whose green is half as strong as sRGB's.
int sample_faded_green(const cmsUInt16Number in[], cmsUInt16Number out[], void* to_lab) {
    const double rgb[3] = {in[0] / 65535.0, in[1] / 65535.0 * 0.5, in[2] / 65535.0};
    cmsCIELab lab{};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(to_lab), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

// A LUT-based profile of `channels` device values (CMYK or RGB), built with
// Little CMS from `sample`, which maps device values to Lab by way of sRGB.
Bytes lut_profile(cmsColorSpaceSignature space, cmsProfileClassSignature device_class,
                  cmsSAMPLER16 sample) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, device_class);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const auto channels = cmsUInt32Number(cmsChannelsOf(space));
    cmsPipeline* device_to_lab = cmsPipelineAlloc(nullptr, channels, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, channels, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sample, to_lab, 0);
    cmsPipelineInsertStage(device_to_lab, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, channels, nullptr));
    cmsPipelineInsertStage(device_to_lab, cmsAT_END, grid);
    cmsPipelineInsertStage(device_to_lab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, device_to_lab);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsPipelineFree(device_to_lab);
    cmsCloseProfile(profile);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

}  // namespace

Bytes press_cmyk_profile() {
    return lut_profile(cmsSigCmykData, cmsSigOutputClass, sample_press);
}

Bytes faded_green_profile() {
    return lut_profile(cmsSigRgbData, cmsSigDisplayClass, sample_faded_green);
}

}  // namespace test_support
