// The plug-in extension as a host built by Microsoft's compiler reaches it:
// asked for by name, its class declared here from the header's description
// (slot order only), every slot called on the sample echo and on a DMO that
// reports its latency.
#include "Host.h"

namespace {

// Calls go by position in the table, so a method added, removed or moved here shifts the ones
// after it. There is no virtual destructor or release: an extension pointer is never deleted, and
// the plug-in that handed it out has to outlive its use.
class PluginExtension {
public:
    virtual int32 paramType(int32 index) = 0;
    virtual int32 paramRange(int32 index, float* minimum, float* maximum, float* defaultValue) = 0;
    virtual int32 paramCurrent(int32 index, float* value, float* normalised) = 0;
    virtual int32 setParamReal(int32 index, float value) = 0;
    virtual int32 valueNameCount(int32 index) = 0;
    virtual void valueName(int32 index, int32 position, const char** textOut) = 0;
    virtual void formatValue(int32 index, float value, const char** textOut) = 0;
    virtual int32 latency(int32* frames) = 0;
    virtual int32 setSampleRate(int32 rate) = 0;
    virtual int32 sampleRate() = 0;
};

const char* const extensionName = "KorvelPluginExtension1";

// Absolute tolerance, for values around 1 such as a normalised parameter; a difference of exactly
// 1e-6 already counts as different.
bool near(float a, float b)
{
    float d = a - b;
    return d < 1e-6f && d > -1e-6f;
}

// Finds an entry by its exact name and creates it, or returns nullptr when no entry matches. The
// list is empty until enumerate has run.
PluginBase* create(PluginEnumerator* dmos, const char* name)
{
    for (int32 i = 0; i < dmos->count(); ++i)
        if (sameText(dmos->entryName(i), name)) return dmos->createPlugin(uint32(i));
    return nullptr;
}

void checkEchoSlots(PluginBase* p)
{
    EXPECT_THAT(p->findInterface("IParamSet") == static_cast<void*>(p));
    PluginExtension* ext = static_cast<PluginExtension*>(p->findInterface(extensionName));
    // The extension has to be an object pointer of its own. If it equalled p, its first call would
    // land in the plug-in's table, where slot 0 is paramCount.
    EXPECT_THAT(ext != nullptr && static_cast<void*>(ext) != static_cast<void*>(p));
    if (!ext) return;

    // Delay: float, 10 to 1000 ms, 350 by default.
    EXPECT_THAT(ext->paramType(0) == 1);
    EXPECT_THAT(ext->paramType(3) == 2);
    EXPECT_THAT(ext->paramType(4) == -1);
    float minimum = 0, maximum = 0, neutral = 0;
    EXPECT_THAT(ext->paramRange(0, &minimum, &maximum, &neutral) == 1);
    EXPECT_THAT(minimum == 10.0f && maximum == 1000.0f && neutral == 350.0f);
    EXPECT_THAT(ext->setParamReal(0, 250.0f) == 1);
    float value = 0, normalised = 0;
    EXPECT_THAT(ext->paramCurrent(0, &value, &normalised) == 1);
    // The normalised value is the distance from the minimum over the range: (250 - 10) / (1000 -
    // 10) = 240 / 990, about 0.242.
    EXPECT_THAT(value == 250.0f && near(normalised, 240.0f / 990.0f));
    const char* text = nullptr;
    ext->formatValue(0, value, &text);
    EXPECT_THAT(sameText(text, "250 ms"));
    EXPECT_THAT(ext->valueNameCount(3) == 2);
    EXPECT_THAT(ext->valueNameCount(0) == 0);
    // Positions count from zero, so 1 is the second and last of parameter 3's two names.
    ext->valueName(3, 1, &text);
    EXPECT_THAT(sameText(text, "On"));
    // The seed's slots answer as before.
    EXPECT_THAT(p->paramValue(0) == 0.0f);
    // Starts at -1 so that the 0 expected below proves latency wrote it, even though the call
    // itself answers 0.
    int32 frames = -1;
    EXPECT_THAT(ext->latency(&frames) == 0 && frames == 0);
    EXPECT_THAT(ext->sampleRate() == 44100);
    EXPECT_THAT(ext->setSampleRate(44100) == 1);
    EXPECT_THAT(ext->setSampleRate(96000) == 1);
    EXPECT_THAT(ext->sampleRate() == 96000);
    // A refused rate must leave the earlier one in force, hence 96000 again on the next line.
    EXPECT_THAT(ext->setSampleRate(1) == 0);
    EXPECT_THAT(ext->sampleRate() == 96000);
    // Blocks still go through at the new rate.
    static float in[2][256], out[2][256];
    // processBlock moves these pointers on by one block of 256 samples, so it gets copies and the
    // arrays stay reachable as in and out.
    float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    p->processBlock(inPtr, outPtr, 0);
    EXPECT_THAT(outPtr[0] == out[0] + 256 && outPtr[1] == out[1] + 256);
}

}  // namespace

void checkExtension(ComponentFactory* factory)
{
    PluginEnumerator* dmos = factory->newDmoEnumerator();
    EXPECT_THAT(dmos != nullptr);
    if (!dmos) return;
    dmos->enumerate(44100, 256);

    PluginBase* echo = create(dmos, "Korvel Sample Echo");
    EXPECT_THAT(echo != nullptr);
    if (echo) {
        checkEchoSlots(echo);
        echo->release();
    }

    PluginBase* delayed = create(dmos, "Korvel Test Latency DMO");
    EXPECT_THAT(delayed != nullptr);
    if (delayed) {
        PluginExtension* ext = static_cast<PluginExtension*>(delayed->findInterface(extensionName));
        int32 frames = 0;
        // The null test comes first and guards the call; frames is read only after latency has
        // filled it in.
        EXPECT_THAT(ext && ext->latency(&frames) == 1 && frames == 64);
        // Goes through the virtual destructor slot, where the echo above goes through release. The
        // host's own operator delete does nothing.
        delete delayed;
    }
    dmos->release();
}
