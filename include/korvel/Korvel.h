/*
 * Korvel.h - the host's view of Korvel.dll.
 *
 * Korvel lets a host audio application use the audio effects installed on a
 * Windows machine (DirectShow audio filters and DMO audio effects) and play
 * its audio on DirectSound or WDM output devices. It comes in two widths: a
 * 32-bit host loads the 32-bit Korvel.dll and sees the effects registered
 * for 32 bits, a 64-bit host the 64-bit Korvel.dll and the 64-bit effects.
 *
 * Load the DLL, call GetQelFactory and talk to the plain abstract classes
 * below (or link with the import library and call GetQelFactory directly).
 * There is no COM on this boundary: the classes are called as ordinary
 * virtual member functions (thiscall on 32-bit x86; x64 has one calling
 * convention), and their slot order is the contract, the same at both widths.
 *
 * Ownership
 *   - The host owns every object it obtains and destroys it through that
 *     object's own release() (a PluginBase also through its destructor slot).
 *   - Objects outlive the factory that made them; a plug-in outlives the
 *     enumerator that made it.
 *   - Texts answered by the module (const char*) belong to the module: read
 *     them, do not free them. See each operation for how long they live.
 *   - LogSink, ParameterListener, AudioCallback and Archive are the host's;
 *     the module never deletes them.
 *
 * Unloading
 *   - When the host releases its last object (factory, enumerator, plug-in
 *     or output device), the module releases what it held for them (the
 *     plug-ins' filter graph, the log sink, the audio callback, the output
 *     buffer size) on that thread, and is as it was just loaded. FreeLibrary
 *     then unmaps it; a later LoadLibrary starts afresh.
 *   - Freeing the DLL while any object is alive is outside the contract.
 *     At process exit the module releases nothing.
 *
 * Threads
 *   - The module takes no lock on these calls: serialise calls on one object.
 *   - processBlock runs the effect synchronously on the calling thread.
 *   - Editor calls belong to the thread that owns the host's window.
 *   - AudioCallback::fillBlock is called on an output device's worker thread.
 *   - ParameterListener::parameterChanged may arrive on the effect's own
 *     thread (normally the thread of its property page).
 *   - An OutputDevice is released on the thread that created it.
 *
 * Compilers
 *   Microsoft's compiler gives a virtual destructor one slot (the scalar
 *   deleting destructor). Other compilers (GCC, Clang for MinGW) give it two,
 *   which would shift every later slot, so for them the header declares that
 *   one slot explicitly: call destroy(p) instead of delete p.
 */
#ifndef KORVEL_H
#define KORVEL_H

#include <stdint.h>

#if defined(_MSC_VER) && !defined(__MINGW32__)
#define KORVEL_MSVC_ABI 1
#endif

#ifndef KORVEL_CALL
#define KORVEL_CALL __cdecl
#endif

/* One slot for the destructor, whatever the compiler. */
#ifdef KORVEL_MSVC_ABI
#define KORVEL_DESTRUCTOR_SLOT(Class) \
public:                               \
    virtual ~Class() {}
#else
#define KORVEL_DESTRUCTOR_SLOT(Class)                                          \
public:                                                                        \
    /* Destroys the object; frees its memory when bit 0 of flags is set.  */   \
    /* Answers the object's address. Same slot as Microsoft's destructor. */   \
    virtual void* scalarDeletingDestructor(unsigned flags) = 0;
#endif

typedef int32_t KorvelInt;

class PluginBase;

/* ---- Host-supplied classes --------------------------------------------- */

/* Receives discovery's progress lines ("[DSHOW] ..."). */
class LogSink {
public:
    /* One line without terminator; valid only during the call. */
    virtual void logLine(const char* text) = 0;
};

/* Hears parameter changes made in an effect's own pages, and closing. */
class ParameterListener {
public:
    /* Never called by the module (a host commonly has its destructor here). */
    virtual void reservedListenerOperation() {}
    /* value is normalised: 0.0 at the parameter's minimum, 1.0 at its maximum. */
    virtual void parameterChanged(PluginBase* plugin, KorvelInt index, float value) = 0;
    /* First step of the plug-in's destruction. */
    virtual void pluginClosing(PluginBase* plugin) = 0;
};

/* Supplies the audio that an OutputDevice plays. */
class AudioCallback {
public:
    /* Write `frames` frames of interleaved 16-bit stereo PCM, 44100 Hz,
       left sample first (4 bytes a frame). Called on the device's worker,
       one fill at a time across all devices.
       fillBlock must not call the device: open, close, setOutputBufferSize
       and release (of any device) made from inside it are refused (open
       answers 0, the others do nothing), since each would wait for the
       very thread that is filling. setAudioCallback may be called. */
    virtual void fillBlock(void* buffer, KorvelInt frames) = 0;
};

/*
 * The host's archive, in place of MFC's CArchive. serialize() stores into it
 * when isLoading() answers 0 and loads from it otherwise. Integers are 32-bit
 * little-endian. Each operation answers 1 when it moved all its bytes and 0
 * on a short read or a failed write; none may throw (an MFC host catches the
 * exceptions of its CArchive inside the wrapper and answers 0). serialize()
 * answers 0 for a record it cannot store or a short or inconsistent record it
 * will not load; a refused record leaves the plug-in as it was.
 *
 * An MFC host wraps its CArchive in a few lines:
 *
 *   class MfcArchive : public Archive {
 *   public:
 *       explicit MfcArchive(CArchive& ar) : ar(ar) {}
 *       int isLoading() { return ar.IsLoading() ? 1 : 0; }
 *       int writeInt32(int32_t v) { return write(&v, 4); }
 *       int readInt32(int32_t* v) { return read(v, 4); }
 *       int write(const void* p, uint32_t n) {
 *           try { ar.Write(p, n); return 1; }
 *           catch (CException* e) { e->Delete(); return 0; } }
 *       int read(void* p, uint32_t n) {
 *           try { return ar.Read(p, n) == n ? 1 : 0; }
 *           catch (CException* e) { e->Delete(); return 0; } }
 *   private:
 *       CArchive& ar;
 *   };
 */
class Archive {
public:
    virtual int isLoading() = 0;
    virtual int writeInt32(int32_t value) = 0;
    virtual int readInt32(int32_t* value) = 0;
    virtual int write(const void* data, uint32_t size) = 0;
    virtual int read(void* data, uint32_t size) = 0;
};

/* ---- Module-supplied classes ------------------------------------------- */

/*
 * One hosted effect. Created by PluginEnumerator::createPlugin. Destroy it
 * with release() (after as many addRef() calls as were made) or through the
 * destructor slot. Texts put into a textOut stay owned by the plug-in and
 * valid until the next call of the same family (paramName/paramUnit share
 * one text).
 */
class PluginBase {
public:
    virtual KorvelInt paramCount() = 0;                                   /* 1 */
    virtual void paramName(KorvelInt index, const char** textOut) = 0;     /* 2 */
    virtual void paramValueText(KorvelInt index, const char** textOut) = 0;/* 3 */
    virtual void paramUnit(KorvelInt index, const char** textOut) = 0;     /* 4 */
    virtual float paramValue(KorvelInt index) = 0;                        /* 5 */
    virtual void setParamValue(KorvelInt index, float value) = 0;         /* 6 */
    virtual void reservedParamHook(int32_t a, int32_t b) = 0;             /* 7 */
    virtual void setParamListener(ParameterListener* listener) = 0;       /* 8 */
    KORVEL_DESTRUCTOR_SLOT(PluginBase)                                    /* 9 */
    virtual KorvelInt prepareEditor() = 0;                                /* 10 */
    virtual void editorRect(KorvelInt* left, KorvelInt* top,
                            KorvelInt* width, KorvelInt* height) = 0;     /* 11 */
    virtual KorvelInt openEditor(void* hostWindow) = 0;                   /* 12 */
    virtual void closeEditor() = 0;                                       /* 13 */
    /* input and output: two channel pointers each, blockSize floats per
       channel. The output array itself is written (advanced positions). */
    virtual void processBlock(float** input, float** output, int32_t reserved) = 0; /* 14 */
    virtual KorvelInt programCount() = 0;                                 /* 15 */
    virtual KorvelInt currentProgram() = 0;                               /* 16 */
    virtual void selectProgram(KorvelInt index) = 0;                      /* 17 */
    virtual void programName(const char** textOut) = 0;                   /* 18 */
    virtual void reservedProgramHookA(int32_t a, int32_t b) = 0;          /* 19 */
    virtual void reservedProgramHookB(int32_t a) = 0;                     /* 20 */
    virtual const char* pluginName() = 0;                                 /* 21 */
    virtual const char* pluginKind() = 0;                                 /* 22 */
    virtual const char* pluginId() = 0;                                   /* 23 */
    virtual KorvelInt serialize(Archive* archive) = 0;                    /* 24 */
    virtual void setActive(KorvelInt flag) = 0;                           /* 25 */
    virtual KorvelInt isActive() = 0;                                     /* 26 */
    virtual void reservedHookA(int32_t a, int32_t b, int32_t c) = 0;      /* 27 */
    virtual void reservedHookB(int32_t a, int32_t b) = 0;                 /* 28 */
    virtual void reservedHookC(int32_t a, int32_t b, int32_t c, int32_t d) = 0; /* 29 */
    virtual void reservedHookD() = 0;                                     /* 30 */
    virtual KorvelInt reservedHookE() = 0;                                /* 31 */
    /* "IParamSet" answers the plug-in itself, KORVEL_PLUGIN_EXTENSION_NAME
       its PluginExtension (below); anything else null. No reference is
       taken. */
    virtual void* findInterface(const char* name) = 0;                    /* 32 */
    virtual void addRef() = 0;                                            /* 33 */
    virtual KorvelInt release() = 0;                                      /* 34 */
};

/*
 * PluginExtension: what a host needs beyond PluginBase - each parameter's
 * kind, range, default and current value in the effect's own units, the
 * names of its values, the text of a value, setting it in those units; the
 * effect's latency; and the host's sample rate.
 *
 * A host asks the plug-in for it by name. A Korvel.dll without it (any
 * earlier one) answers null, and the host goes on with PluginBase alone,
 * whose operations answer exactly as they always have:
 *
 *   PluginExtension* ext = static_cast<PluginExtension*>(
 *       plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME));
 *   if (ext) {
 *       if (!ext->setSampleRate(48000))
 *           ...                             // refused: still at sampleRate()
 *       float low, high, neutral, value, normalised;
 *       const char* text;
 *       ext->paramRange(0, &low, &high, &neutral);   // 10, 1000, 350
 *       ext->setParamReal(0, 250.0f);                // 250 ms
 *       ext->paramCurrent(0, &value, &normalised);   // 250, 0.2424
 *       ext->formatValue(0, value, &text);           // "250 ms"
 *       KorvelInt frames;
 *       if (ext->latency(&frames))
 *           ...                             // delay the dry path by frames
 *   }
 *
 * The extension is part of the plug-in: it lives exactly as long as the
 * plug-in, and the host never releases or deletes it. The rules are those
 * of PluginBase: ordinary virtual member functions, slot order is the
 * contract, no exception leaves an operation, threads as for the
 * parameter operations. A text put into a textOut belongs to the plug-in
 * and stays valid until the next call of the same operation. This class
 * never changes: later additions come under a new name.
 *
 * Parameters are indexed as PluginBase counts them (paramCount). Kinds are
 * the korvelParam values; a value is in the effect's own units (ms, dB, ...)
 * unless said to be normalised (0.0 at the minimum, 1.0 at the maximum, as
 * PluginBase::setParamValue takes it). A bool or enum parameter has the
 * whole values from its minimum to its maximum, each with a name.
 */
#define KORVEL_PLUGIN_EXTENSION_NAME "KorvelPluginExtension1"

enum {
    korvelParamInt = 0,
    korvelParamFloat = 1,
    korvelParamBool = 2,
    korvelParamEnum = 3
};

class PluginExtension {
public:
    /* The parameter's kind, or -1 when there is no such parameter. */
    virtual KorvelInt paramType(KorvelInt index) = 0;                     /* 0 */
    /* Minimum, maximum and default (the effect's neutral value). The
       minimum may lie above the maximum. 1, or 0 when the parameter is
       unknown (nothing written). Any pointer may be null. */
    virtual KorvelInt paramRange(KorvelInt index, float* minimum, float* maximum,
                                 float* defaultValue) = 0;                /* 1 */
    /* The value the effect holds now, in its units and normalised. 1, or 0
       when the effect cannot say (nothing written). */
    virtual KorvelInt paramCurrent(KorvelInt index, float* value, float* normalised) = 0; /* 2 */
    /* Sets a value in the effect's units: limited to the range, rounded to
       the nearest whole value for every kind but float. 1 when the effect
       took it; 0 for an unknown parameter, a value that is not a number,
       or a refusal by the effect. */
    virtual KorvelInt setParamReal(KorvelInt index, float value) = 0;     /* 3 */
    /* How many named values a bool or enum parameter has; 0 for the
       other kinds and for an unknown parameter. */
    virtual KorvelInt valueNameCount(KorvelInt index) = 0;                /* 4 */
    /* The name of the parameter's position-th value (minimum + position):
       the effect's own name, else "Off"/"On" for a bool and the number for
       an enum. The empty text outside 0 to valueNameCount - 1. */
    virtual void valueName(KorvelInt index, KorvelInt position, const char** textOut) = 0; /* 5 */
    /* value as a host shows it, with the unit: "250 ms", "-6.5 dB", "On",
       "Triangle". The empty text for an unknown parameter. */
    virtual void formatValue(KorvelInt index, float value, const char** textOut) = 0; /* 6 */
    /* The effect's latency in frames at the current rate. 1 when the effect
       reports one; 0 when it reports none, and frames is then 0 (the
       platform's rule for an effect that says nothing). frames may be null. */
    virtual KorvelInt latency(KorvelInt* frames) = 0;                    /* 7 */
    /* Runs the effect at rate (hertz, 8000 to 384000; 44100 until a host
       asks for another) and answers 1, or answers 0 and leaves the plug-in
       at the rate it had when the effect refuses the new one. Both
       connections to the effect are made anew, with the same format rows
       in the same order at that rate; the effect's parameters stay, what it
       held of the audio before (an echo's tail) is gone. Not while
       processBlock runs. */
    virtual KorvelInt setSampleRate(KorvelInt rate) = 0;                  /* 8 */
    virtual KorvelInt sampleRate() = 0;                                   /* 9 */
};

/*
 * Lists one family of installed effects: kind "DSP" (DirectShow filters) or
 * "DMO". Texts of entryName/entryId stay valid until the next enumerate or
 * release; kindName's for the life of the module.
 */
class PluginEnumerator {
    KORVEL_DESTRUCTOR_SLOT(PluginEnumerator)
    /* Sets the module's block size, appends what is installed, sorts by name.
       Run the DSP enumerator's enumerate before creating any plug-in.
       sampleRate is not used: plug-ins run at 44100 Hz until a host asks
       one for its own rate (PluginExtension::setSampleRate). */
    virtual KorvelInt enumerate(KorvelInt sampleRate, KorvelInt blockSize) = 0;
    virtual KorvelInt reservedQueryA(int32_t value) = 0;
    virtual KorvelInt reservedQueryB(int32_t value) = 0;
    virtual PluginBase* createPlugin(uint32_t index) = 0;
    virtual PluginBase* createPluginById(const char* id) = 0;
    virtual void reservedCommandA(int32_t value) = 0;
    virtual void reservedCommandB() = 0;
    virtual KorvelInt reservedStatus() = 0;
    virtual KorvelInt count() = 0;
    virtual const char* reservedTextA(int32_t value) = 0;
    virtual const char* reservedTextB(int32_t value) = 0;
    virtual const char* entryName(KorvelInt index) = 0;
    virtual const char* entryId(KorvelInt index) = 0;
    virtual void release() = 0;
    virtual const char* kindName() = 0;
    virtual void reservedCommandC(int32_t value) = 0;
    virtual void reservedCommandD(int32_t value) = 0;
    /* Module-wide: the sink of both kinds' discovery. Null silences it. */
    virtual void setLogSink(LogSink* sink) = 0;
};

/*
 * Plays the host's audio on a DirectSound or WDM output device, pulled from
 * the AudioCallback at the device's pace. Release it on the thread that
 * created it.
 */
class OutputDevice {
public:
    virtual KorvelInt enumerate() = 0;                                    /* 0 */
    virtual KorvelInt count() = 0;                                        /* 1 */
    virtual KorvelInt findByName(const char* name) = 0;                   /* 2 */
    virtual const char* deviceName(KorvelInt index) = 0;                  /* 3 */
    /* index -1 opens the first device. */
    virtual KorvelInt open(KorvelInt index) = 0;                          /* 4 */
    /* Waits for a fill in progress, if any, and asks for no other: once
       close returns, fillBlock is not called for this device. */
    virtual void close() = 0;                                             /* 5 */
    virtual KorvelInt currentIndex() = 0;                                 /* 6 */
    /* Frames; never below 256. Renegotiates a running device. */
    virtual void setOutputBufferSize(KorvelInt size) = 0;                 /* 7 */
    virtual KorvelInt outputBufferSize() = 0;                             /* 8 */
    /* Module-wide: the last call on any device wins. Returns once no fill
       is inside the previous callback, which the host may then delete
       (from inside that callback's own fillBlock it returns at once). */
    virtual void setAudioCallback(AudioCallback* callback) = 0;           /* 9 */
    virtual void release() = 0;                                           /* 10 */
    KORVEL_DESTRUCTOR_SLOT(OutputDevice)                                  /* 11 */
};

/* Makes the components. Holds nothing; several may exist side by side. */
class ComponentFactory {
    KORVEL_DESTRUCTOR_SLOT(ComponentFactory)
    virtual PluginEnumerator* newFilterEnumerator() = 0;
    virtual PluginEnumerator* newDmoEnumerator() = 0;
    virtual OutputDevice* newOutputDevice() = 0;
    virtual void release() = 0;
};

#ifndef KORVEL_MSVC_ABI
/* delete for compilers whose virtual destructors take two slots. */
template <class T> inline void destroy(T* object)
{
    if (object) object->scalarDeletingDestructor(1);
}
#endif

extern "C" {
/* The module's one export: a new ComponentFactory, or null. */
typedef ComponentFactory* (KORVEL_CALL* GetQelFactoryFunction)();
#ifdef KORVEL_BUILDING_MODULE
__declspec(dllexport) ComponentFactory* KORVEL_CALL GetQelFactory();
#else
/* For hosts that link with the import library (Korvel.lib, libKorvel.dll.a). */
__declspec(dllimport) ComponentFactory* KORVEL_CALL GetQelFactory();
#endif
}

#endif /* KORVEL_H */
