// A host as Microsoft's compiler builds it: the classes declared with
// ordinary virtual destructors, on their own, without the module's header.
// Built with clang for the MSVC target and linked without a C runtime, so
// this host carries its own tiny output and memory helpers.
#pragma once

typedef int int32;
typedef unsigned int uint32;
// The compiler's own size type (32 or 64 bits): no C runtime header here.
typedef decltype(sizeof 0) size_t;

class PluginBase;

class LogSink {
public:
    virtual void logLine(const char* text) = 0;
};

class ParameterListener {
public:
    virtual ~ParameterListener() {}
    virtual void parameterChanged(PluginBase* plugin, int32 index, float value) = 0;
    virtual void pluginClosing(PluginBase* plugin) = 0;
};

class AudioCallback {
public:
    virtual void fillBlock(void* buffer, int32 frames) = 0;
};

class Archive {
public:
    virtual int isLoading() = 0;
    virtual int writeInt32(int32 value) = 0;
    virtual int readInt32(int32* value) = 0;
    virtual int write(const void* data, uint32 size) = 0;
    virtual int read(void* data, uint32 size) = 0;
};

class PluginBase {
public:
    virtual int32 paramCount() = 0;
    virtual void paramName(int32 index, const char** textOut) = 0;
    virtual void paramValueText(int32 index, const char** textOut) = 0;
    virtual void paramUnit(int32 index, const char** textOut) = 0;
    virtual float paramValue(int32 index) = 0;
    virtual void setParamValue(int32 index, float value) = 0;
    virtual void reservedParamHook(int32 a, int32 b) = 0;
    virtual void setParamListener(ParameterListener* listener) = 0;
    virtual ~PluginBase() {}
    virtual int32 prepareEditor() = 0;
    virtual void editorRect(int32* left, int32* top, int32* width, int32* height) = 0;
    virtual int32 openEditor(void* hostWindow) = 0;
    virtual void closeEditor() = 0;
    virtual void processBlock(float** input, float** output, int32 reserved) = 0;
    virtual int32 programCount() = 0;
    virtual int32 currentProgram() = 0;
    virtual void selectProgram(int32 index) = 0;
    virtual void programName(const char** textOut) = 0;
    virtual void reservedProgramHookA(int32 a, int32 b) = 0;
    virtual void reservedProgramHookB(int32 a) = 0;
    virtual const char* pluginName() = 0;
    virtual const char* pluginKind() = 0;
    virtual const char* pluginId() = 0;
    virtual int32 serialize(Archive* archive) = 0;
    virtual void setActive(int32 flag) = 0;
    virtual int32 isActive() = 0;
    virtual void reservedHookA(int32 a, int32 b, int32 c) = 0;
    virtual void reservedHookB(int32 a, int32 b) = 0;
    virtual void reservedHookC(int32 a, int32 b, int32 c, int32 d) = 0;
    virtual void reservedHookD() = 0;
    virtual int32 reservedHookE() = 0;
    virtual void* findInterface(const char* name) = 0;
    virtual void addRef() = 0;
    virtual int32 release() = 0;
};

class PluginEnumerator {
public:
    virtual ~PluginEnumerator() {}
    virtual int32 enumerate(int32 sampleRate, int32 blockSize) = 0;
    virtual int32 reservedQueryA(int32 value) = 0;
    virtual int32 reservedQueryB(int32 value) = 0;
    virtual PluginBase* createPlugin(uint32 index) = 0;
    virtual PluginBase* createPluginById(const char* id) = 0;
    virtual void reservedCommandA(int32 value) = 0;
    virtual void reservedCommandB() = 0;
    virtual int32 reservedStatus() = 0;
    virtual int32 count() = 0;
    virtual const char* reservedTextA(int32 value) = 0;
    virtual const char* reservedTextB(int32 value) = 0;
    virtual const char* entryName(int32 index) = 0;
    virtual const char* entryId(int32 index) = 0;
    virtual void release() = 0;
    virtual const char* kindName() = 0;
    virtual void reservedCommandC(int32 value) = 0;
    virtual void reservedCommandD(int32 value) = 0;
    virtual void setLogSink(LogSink* sink) = 0;
};

class OutputDevice {
public:
    virtual int32 enumerate() = 0;
    virtual int32 count() = 0;
    virtual int32 findByName(const char* name) = 0;
    virtual const char* deviceName(int32 index) = 0;
    virtual int32 open(int32 index) = 0;
    virtual void close() = 0;
    virtual int32 currentIndex() = 0;
    virtual void setOutputBufferSize(int32 size) = 0;
    virtual int32 outputBufferSize() = 0;
    virtual void setAudioCallback(AudioCallback* callback) = 0;
    virtual void release() = 0;
    virtual ~OutputDevice() {}
};

class ComponentFactory {
public:
    virtual ~ComponentFactory() {}
    virtual PluginEnumerator* newFilterEnumerator() = 0;
    virtual PluginEnumerator* newDmoEnumerator() = 0;
    virtual OutputDevice* newOutputDevice() = 0;
    virtual void release() = 0;
};

// The host's own helpers (no C runtime here).
void say(const char* text);
void sayNumber(long value);
bool sameText(const char* a, const char* b);
// Polls until counter reaches atLeast, for up to ten seconds; false when it
// did not (a device that stopped asking for audio).
bool waitForCount(const volatile long& counter, long atLeast);
// Records one check; the process fails when any check failed.
void expect(bool ok, const char* what);
#define EXPECT_THAT(condition) expect((condition), #condition)
