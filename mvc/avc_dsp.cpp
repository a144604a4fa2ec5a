/*
 * Picks, at run time, which version of each pixel kernel the decoder calls. The processor's level
 * is detected first, a table is filled for that level, and avcDsp() keeps the result for the life
 * of the program.
 */
#include "mvc/avc_dsp.h"

AvcCpuLevel avcDetectCpuLevel()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Loads the data that __builtin_cpu_supports reads; needed because a static initializer may
    // get here before the runtime's own constructor has done so.
    __builtin_cpu_init();
    const bool v2 = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse3")
        && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2");
    // Requires v2 as well, because a V3 table still holds SSE4 kernels, such as idct4x4Add.
    const bool v3 = v2 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2")
        && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return v3 ? avcCpuX86_64V3 : v2 ? avcCpuX86_64V2 : avcCpuBaseline;
#else
    return avcCpuBaseline;
#endif
}

// Takes `level` on trust: kernels above what the processor supports would fault when called, not
// here.
void avcDspInit(AvcDsp* dsp, AvcCpuLevel level)
{
    dsp->idct4x4Add = avcIdct4x4AddPlain;
    dsp->idct8x8Add = avcIdct8x8AddPlain;
    dsp->reconstruct4x4 = avcReconstruct4x4Plain;
    dsp->reconstruct8x8 = avcReconstruct8x8Plain;
    dsp->addDc4x4 = avcAddDc4x4Plain;
    dsp->addChromaDcOnly = avcAddChromaDcOnlyPlain;
    dsp->interpolateLuma = avcInterpolateLumaPlain;
    dsp->interpolateChroma = avcInterpolateChromaPlain;
    dsp->interpolateChromaPlanes = avcInterpolateChromaPlanesPlain;
    dsp->filterLumaEdge = avcFilterLumaEdgePlain;
    dsp->filterChromaEdge = avcFilterChromaEdgePlain;
    dsp->deblockMacroblock = avcDeblockMacroblockPlain;
    dsp->interStrengths = avcInterStrengthsPlain;
    // Wider instruction sets override the entries, in rising order.
#if defined(__x86_64__)
    if (level >= avcCpuX86_64V2) {
        dsp->idct4x4Add = avcIdct4x4AddSse4;
        dsp->idct8x8Add = avcIdct8x8AddSse4;
        dsp->reconstruct4x4 = avcReconstruct4x4Sse4;
        dsp->reconstruct8x8 = avcReconstruct8x8Sse4;
        dsp->addDc4x4 = avcAddDc4x4Sse4;
        dsp->addChromaDcOnly = avcAddChromaDcOnlySse4;
        dsp->interpolateLuma = avcInterpolateLumaSse4;
        dsp->interpolateChroma = avcInterpolateChromaSse4;
        dsp->interpolateChromaPlanes = avcInterpolateChromaPlanesSse4;
        dsp->filterLumaEdge = avcFilterLumaEdgeSse4;
        dsp->filterChromaEdge = avcFilterChromaEdgeSse4;
        dsp->deblockMacroblock = avcDeblockMacroblockSse4;
    }
    // Must follow the V2 block: at avcCpuX86_64V3 both run, so interpolateLuma goes from Plain to
    // Sse4 to Avx2. At V2, interStrengths stays portable.
    if (level >= avcCpuX86_64V3) {
        dsp->interpolateLuma = avcInterpolateLumaAvx2;
        dsp->deblockMacroblock = avcDeblockMacroblockAvx2;
        dsp->interStrengths = avcInterStrengthsAvx2;
    }
#else
    (void)level;
#endif
}

const AvcDsp& avcDsp()
{
    // C++ runs this initializer once even if several threads call first; later calls only read the
    // table.
    static const AvcDsp table = [] {
        AvcDsp dsp{};
        avcDspInit(&dsp, avcDetectCpuLevel());
        return dsp;
    }();
    return table;
}
