// PluginBase slots, as a host built by Microsoft's compiler calls them:
// every slot of a hosted DirectShow filter, blocks through it, and one
// plug-in destroyed through the destructor slot (delete), another through
// release.
#include "Host.h"

namespace {

// Both the block size announced to enumerate and the length of the buffers in Block; the two must
// agree.
const int32 frames = 256;

// Records what the plug-in reports. The plug-in keeps a pointer to it and calls pluginClosing
// during its destruction, so a listener must outlive its plug-in.
class HostListener : public ParameterListener {
public:
    void parameterChanged(PluginBase*, int32, float) override { ++changes; }
    void pluginClosing(PluginBase* plugin) override
    {
        ++closings;
        closed = plugin;
    }
    int changes = 0;
    int closings = 0;
    PluginBase* closed = nullptr;
};

// Stores into a fixed buffer; loads back from it.
class HostArchive : public Archive {
public:
    int isLoading() override { return loading ? 1 : 0; }
    // Integers are stored as their four raw bytes and share the bounds check in write; readInt32
    // mirrors this.
    int writeInt32(int32 value) override { return write(&value, 4); }
    int readInt32(int32* value) override { return read(value, 4); }
    int write(const void* data, uint32 size) override
    {
        // Compares with the room left rather than adding to used, which could wrap. With used at
        // 65532, four bytes fit and five are refused, with nothing stored. used never exceeds the
        // buffer, so the subtraction cannot wrap either.
        if (size > sizeof bytes - used) return 0;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (uint32 i = 0; i < size; ++i) bytes[used++] = p[i];
        return 1;
    }
    int read(void* data, uint32 size) override
    {
        // Only bytes already written can be read; a request beyond them fails without moving
        // readAt.
        if (size > used - readAt) return 0;
        unsigned char* p = static_cast<unsigned char*>(data);
        for (uint32 i = 0; i < size; ++i) p[i] = bytes[readAt++];
        return 1;
    }
    bool loading = false;
    unsigned char bytes[65536];
    uint32 used = 0;
    uint32 readAt = 0;
};

// Nothing resets used or readAt: a second save would append, and a load continues where the last
// one stopped.
HostArchive archive;

int32 find(PluginEnumerator* e, const char* name)
{
    for (int32 i = 0; i < e->count(); ++i)
        if (sameText(e->entryName(i), name)) return i;
    return -1;
}

// Call prepare before each block that should be processed afresh: processBlock moves inPtr and
// outPtr on, and only prepare sets them back.
struct Block {
    float in[2][frames];
    float out[2][frames];
    float* inPtr[2];
    float* outPtr[2];
    void prepare(float seed)
    {
        for (int c = 0; c < 2; ++c) {
            // Each channel gets its own start, so swapped channels show. Seed 0.3 gives first
            // samples of 0.35 and 0.575.
            float v = seed * float(c + 1);
            for (int32 i = 0; i < frames; ++i) {
                v = v * 0.75f + 0.125f;
                // Brings large starts back into range: seed 0.9 starts the second channel at 1.8,
                // which becomes 1.475 and then -0.025. Later samples settle towards 0.5.
                if (v > 1.0f) v -= 1.5f;
                in[c][i] = v;
                // A marker the input never reaches, so a sample left unwritten can be told from a
                // processed one.
                out[c][i] = -9.0f;
            }
            inPtr[c] = in[c];
            outPtr[c] = out[c];
        }
    }
    // Exact comparison, as the test filter must copy samples unchanged. Both output pointers must
    // also have moved on by one block.
    bool passedThrough() const
    {
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < frames; ++i)
                if (out[c][i] != in[c][i]) return false;
        return outPtr[0] == out[0] + frames && outPtr[1] == out[1] + frames;
    }
    // The opposite outcome: the markers are still there and the output pointers have not moved.
    bool untouched() const
    {
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < frames; ++i)
                if (out[c][i] != -9.0f) return false;
        return outPtr[0] == out[0] && outPtr[1] == out[1];
    }
};

Block block;

void checkEverySlot(PluginBase* p, HostListener& listener)
{
    const char* text = nullptr;
    EXPECT_THAT(p->paramCount() >= 0);
    p->paramName(0, &text);
    EXPECT_THAT(text != nullptr);
    // Cleared before each call, so that a pointer left by the previous one cannot pass for an
    // answer.
    text = nullptr;
    p->paramValueText(0, &text);
    EXPECT_THAT(sameText(text, ""));
    text = nullptr;
    p->paramUnit(0, &text);
    EXPECT_THAT(text != nullptr);
    EXPECT_THAT(p->paramValue(0) == 0.0f);
    p->setParamValue(0, 0.5f);
    p->reservedParamHook(1, 2);
    p->setParamListener(&listener);

    // The test filter has no pages: nothing to open.
    EXPECT_THAT(p->prepareEditor() == 0);
    int32 left = -1, top = -1, width = -1, height = -1;
    p->editorRect(&left, &top, &width, &height);
    EXPECT_THAT(left == 0 && top == 0 && width == 0 && height == 0);
    p->closeEditor();

    block.prepare(0.3f);
    p->processBlock(block.inPtr, block.outPtr, 0);
    EXPECT_THAT(block.passedThrough());
    block.prepare(0.7f);
    // The last argument is reserved; an odd value must make no difference to the result.
    p->processBlock(block.inPtr, block.outPtr, 12345);
    EXPECT_THAT(block.passedThrough());

    EXPECT_THAT(p->programCount() >= 0);
    EXPECT_THAT(p->currentProgram() == 0);
    p->selectProgram(0);
    text = nullptr;
    p->programName(&text);
    EXPECT_THAT(text != nullptr);
    p->reservedProgramHookA(1, 2);
    p->reservedProgramHookB(3);

    EXPECT_THAT(sameText(p->pluginName(), "Korvel Test Float Stereo"));
    EXPECT_THAT(sameText(p->pluginKind(), "DSP"));
    EXPECT_THAT(p->pluginId() != nullptr && p->pluginId()[0] == '{');

    archive.loading = false;
    EXPECT_THAT(p->serialize(&archive) == 1);
    // Turns the same archive round, so the plug-in reads back the bytes it has just stored.
    archive.loading = true;
    EXPECT_THAT(p->serialize(&archive) == 1);

    p->setActive(0);
    EXPECT_THAT(p->isActive() == 0);
    block.prepare(0.5f);
    p->processBlock(block.inPtr, block.outPtr, 0);
    EXPECT_THAT(block.untouched());
    p->setActive(1);
    EXPECT_THAT(p->isActive() == 1);
    // No new prepare is needed: the inactive call left the samples and the output pointers as they
    // were.
    p->processBlock(block.inPtr, block.outPtr, 0);
    EXPECT_THAT(block.passedThrough());

    p->reservedHookA(1, 2, 3);
    p->reservedHookB(1, 2);
    p->reservedHookC(1, 2, 3, 4);
    p->reservedHookD();
    EXPECT_THAT(p->reservedHookE() == 0);

    EXPECT_THAT(p->findInterface("IParamSet") == static_cast<void*>(p));
    // Names are matched with case, and an unknown or empty name gives nullptr.
    EXPECT_THAT(p->findInterface("iparamset") == nullptr);
    EXPECT_THAT(p->findInterface("") == nullptr);

    p->addRef();
    p->addRef();
    // release answers the references left. A new plug-in starts at none, so two addRef calls and
    // one release leave 1.
    EXPECT_THAT(p->release() == 1);
    EXPECT_THAT(listener.closings == 0);
}

}  // namespace

void checkPlugins(ComponentFactory* factory)
{
    PluginEnumerator* filters = factory->newFilterEnumerator();
    EXPECT_THAT(filters != nullptr);
    if (!filters) return;
    EXPECT_THAT(filters->enumerate(44100, frames) == 1);
    const int32 index = find(filters, "Korvel Test Float Stereo");
    EXPECT_THAT(index >= 0);
    if (index < 0) {
        filters->release();
        return;
    }

    HostListener first;
    PluginBase* p = filters->createPlugin(uint32(index));
    EXPECT_THAT(p != nullptr);
    if (p) {
        checkEverySlot(p, first);
        // One reference is left; the destructor slot takes it down anyway.
        delete p;
        EXPECT_THAT(first.closings == 1);
        // Compares addresses only; p has been destroyed and must not be used through either
        // pointer.
        EXPECT_THAT(first.closed == p);
    }

    HostListener second;
    PluginBase* q = filters->createPluginById(filters->entryId(index));
    EXPECT_THAT(q != nullptr);
    if (q) {
        q->setParamListener(&second);
        block.prepare(0.9f);
        q->processBlock(block.inPtr, block.outPtr, 0);
        EXPECT_THAT(block.passedThrough());
        // Handed over without a reference: one release destroys it.
        q->release();
        EXPECT_THAT(second.closings == 1);
    }
    filters->release();
}
