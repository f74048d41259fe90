// The application, time, input and scene services that scripts reach through
// native methods. Each extern below is registered by the engine under
// "Namespace.Class::Method".
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static partial class Application
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Quit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CancelQuit();
        public static extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isLoadingInBackground { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int backgroundLoadingPriority
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern int targetFrameRate
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool headsetOutput
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool settingsFlag { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isSplashFinished { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isBatchMode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isAudioOff { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isInteractive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int platform { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isMobilePlatform { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isConsolePlatform { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int systemLanguage { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetLevelIndexValid(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsLevelIndexValid(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CanLoadLevel(string name);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasCommandLineOption(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetCommandLineOptionValue(string name);
        public static extern string dataPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string streamedContentPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string persistentDataPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string temporaryCachePath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string productName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string companyName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string identifier { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string version { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string serviceIdentifier { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string installerIdentifier { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string installerName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string buildGuid { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string playerVersion { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CaptureScreenshot(string path, int superSize);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OpenURL(string address);
        public delegate void IdentifierCallback(string identifier, bool flag, string error);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool RequestIdentifier(IdentifierCallback callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasUserAuthorization(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AsyncOperation RequestUserAuthorization(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void CompleteUserAuthorizationRequest(bool granted, bool flag);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetRequestedUserAuthorization();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLogListening(bool on);
        public static extern int stackTraceLogType
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetStackTraceLogType(int logType);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStackTraceLogType(int logType, int setting);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InvokeMethodList(object target, int methods, object argument);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LogUnavailableFeature();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LogText(string text);
        // Logged, and written to the terminal too while the log goes to a file.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TellUser(string line);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ForceCrash(int mode);

        // What this player does not have answers with fixed values.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetStreamProgressForLevel(string name, out int progress);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RegisterLogCallbackForLevel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetStreamProgressForPackages(string first, string second, out int progress);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetTeamMembership(int a, int b, int c, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetStreamedBytes();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetObjectLoadCount(object target, out int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetRegionCounts(int a, int b, out int count);
        public static extern int loadedObjectCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetLevelLoadProgress(string name);
        public static extern bool webSecurityEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public static class Time
    {
        public static extern float time { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float timeSinceLevelLoad { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float deltaTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float fixedTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float unscaledTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float unscaledDeltaTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float fixedDeltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern float maximumDeltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern float smoothDeltaTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float maximumParticleDeltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern float timeScale
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern int frameCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int renderedFrameCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float realtimeSinceStartup { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int captureFramerate
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public struct LocationInfo
    {
        public float latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy, reserved;
        public double timestamp;
    }

    public static class Input
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyInt(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyDownInt(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyUpInt(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyDownString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyUpString(string name);
        public static bool GetKey(int key) { return GetKeyInt(key); }
        public static bool GetKeyDown(int key) { return GetKeyDownInt(key); }
        public static bool GetKeyUp(int key) { return GetKeyUpInt(key); }
        public static bool GetKey(string name) { return GetKeyString(name); }
        public static bool GetKeyDown(string name) { return GetKeyDownString(name); }
        public static bool GetKeyUp(string name) { return GetKeyUpString(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButton(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonUp(int button);
        public static extern bool anyKey { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool anyKeyDown { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_mousePosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_mouseScrollDelta(out Vector2 value);
        public static Vector3 mousePosition { get { Vector3 v; INTERNAL_get_mousePosition(out v); return v; } }
        public static Vector2 mouseScrollDelta { get { Vector2 v; INTERNAL_get_mouseScrollDelta(out v); return v; } }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxis(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxisRaw(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButton(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonDown(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonUp(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ResetInputAxes();

        public static extern int touchCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_GetTouch(int index, out Touch touch);
        public static Touch GetTouch(int index) { Touch t; Native_GetTouch(index, out t); return t; }
        public static extern bool touchSupported { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool multiTouchEnabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool digitizerMultiInput { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetControllerNames();

        public static extern string inputString { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string compositionString { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int imeCompositionMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool imeIsSelected { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_compositionCursorPos(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_compositionCursorPos(ref Vector2 value);
        public static Vector2 compositionCursorPos
        {
            get { Vector2 v; INTERNAL_get_compositionCursorPos(out v); return v; }
            set { INTERNAL_set_compositionCursorPos(ref value); }
        }
        public static extern bool simulateMouseWithTouches
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool eatKeyPressOnTextFieldFocus
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_acceleration(out Vector3 value);
        public static Vector3 acceleration { get { Vector3 v; INTERNAL_get_acceleration(out v); return v; } }
        public static extern int accelerationEventCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_GetAccelerationEvent(int index, out Vector4 value);
        public static Vector4 GetAccelerationEvent(int index) { Vector4 v; Native_GetAccelerationEvent(index, out v); return v; }
    }

    public sealed class Gyroscope
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_rotationRate_Internal(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_rotationRateUnbiased_Internal(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_gravity_Internal(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_userAcceleration_Internal(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_attitude_Internal(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool getEnabled_Internal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void setEnabled_Internal(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float getUpdateInterval_Internal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void setUpdateInterval_Internal(float interval);
        public Vector3 rotationRate { get { Vector3 v; Native_rotationRate_Internal(out v); return v; } }
        public Vector3 rotationRateUnbiased { get { Vector3 v; Native_rotationRateUnbiased_Internal(out v); return v; } }
        public Vector3 gravity { get { Vector3 v; Native_gravity_Internal(out v); return v; } }
        public Vector3 userAcceleration { get { Vector3 v; Native_userAcceleration_Internal(out v); return v; } }
        public Quaternion attitude { get { Quaternion q; Native_attitude_Internal(out q); return q; } }
        public bool enabled { get { return getEnabled_Internal(); } set { setEnabled_Internal(value); } }
        public float updateInterval { get { return getUpdateInterval_Internal(); } set { setUpdateInterval_Internal(value); } }
    }

    public sealed class Compass
    {
        public extern float magneticHeading { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float trueHeading { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float headingAccuracy { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_rawVector(out Vector3 value);
        public Vector3 rawVector { get { Vector3 v; INTERNAL_get_rawVector(out v); return v; } }
        public extern double timestamp { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class LocationService
    {
        public extern bool isEnabledByUser { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int status { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Start(float desiredAccuracy, float updateDistance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_lastData(out LocationInfo value);
        public LocationInfo lastData { get { LocationInfo v; INTERNAL_get_lastData(out v); return v; } }
    }
}

namespace GannetCore.SceneManagement
{
    // A scene by its handle; 0 is no scene.
    public struct Scene
    {
        internal int m_Handle;
        internal Scene(int handle) { m_Handle = handle; }
        public int handle { get { return m_Handle; } }

        public bool IsValid() { return IsValidInternal(m_Handle); }
        public bool isLoaded { get { return GetIsLoadedInternal(m_Handle); } }
        public int loadingState { get { return GetLoadingStateInternal(m_Handle); } }
        public int buildIndex { get { return GetBuildIndexInternal(m_Handle); } }
        public int rootCount { get { return GetRootCountInternal(m_Handle); } }
        public string path { get { return GetPathInternal(m_Handle); } }
        public string name { get { return GetNameInternal(m_Handle); } set { SetNameInternal(m_Handle, value); } }
        public void GetRootEntities(List<Entity> entities) { GetRootObjectsInternal(m_Handle, entities); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsValidInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsLoadedInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLoadingStateInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBuildIndexInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRootCountInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRootObjectsInternal(int handle, object entities);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetPathInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetNameInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNameInternal(int handle, string name);
    }

    public enum LoadSceneMode { Single = 0, Additive = 1 }

    public static class SceneManager
    {
        public static event Action<Scene, LoadSceneMode> sceneLoaded;
        public static event Action<Scene> sceneUnloaded;
        public static event Action<Scene, Scene> activeSceneChanged;

        // Called by the engine once a scene's objects are awake, when one is
        // let go of, and when another scene became the active one.
        static void CallSceneLoaded(int handle, int mode)
        {
            if (sceneLoaded != null) sceneLoaded(new Scene(handle), (LoadSceneMode)mode);
        }
        static void CallSceneUnloaded(int handle)
        {
            if (sceneUnloaded != null) sceneUnloaded(new Scene(handle));
        }
        static void CallActiveSceneChanged(int oldHandle, int newHandle)
        {
            if (activeSceneChanged != null) activeSceneChanged(new Scene(oldHandle), new Scene(newHandle));
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetActiveScene_ByRef(out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool SetActiveScene_ByRef(int handle);
        public static extern int sceneCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneAt_ByRef(int index, out Scene scene);
        public static extern int sceneCountInBuildSettings { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByBuildIndex_ByRef(int index, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByName_ByRef(string name, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByPath_ByRef(string path, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateScene_ByRef(string name, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MergeScenes_ByRef(int source, int destination);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MoveEntityToScene_ByRef(Entity entity, int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AsyncOperation LoadSceneAsyncNameIndexInternal(string name, int buildIndex, bool additive, bool asynchronous);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AsyncOperation UnloadSceneNameIndexInternal(string name, int buildIndex, bool immediately, out bool done);

        public static Scene GetActiveScene() { Scene s; GetActiveScene_ByRef(out s); return s; }
        public static bool SetActiveScene(Scene scene) { return SetActiveScene_ByRef(scene.m_Handle); }
        public static Scene GetSceneAt(int index) { Scene s; GetSceneAt_ByRef(index, out s); return s; }
        public static Scene GetSceneByBuildIndex(int index) { Scene s; GetSceneByBuildIndex_ByRef(index, out s); return s; }
        public static Scene GetSceneByName(string name) { Scene s; GetSceneByName_ByRef(name, out s); return s; }
        public static Scene GetSceneByPath(string path) { Scene s; GetSceneByPath_ByRef(path, out s); return s; }
        public static Scene CreateScene(string name) { Scene s; CreateScene_ByRef(name, out s); return s; }
        public static void MergeScenes(Scene source, Scene destination) { MergeScenes_ByRef(source.m_Handle, destination.m_Handle); }
        public static void MoveEntityToScene(Entity entity, Scene scene) { MoveEntityToScene_ByRef(entity, scene.m_Handle); }
        public static AsyncOperation LoadSceneAsync(string name, bool additive) { return LoadSceneAsyncNameIndexInternal(name, -1, additive, true); }
        public static AsyncOperation LoadSceneAsync(int buildIndex, bool additive) { return LoadSceneAsyncNameIndexInternal(null, buildIndex, additive, true); }
        public static void LoadScene(string name, bool additive) { LoadSceneAsyncNameIndexInternal(name, -1, additive, false); }
        public static void LoadScene(int buildIndex, bool additive) { LoadSceneAsyncNameIndexInternal(null, buildIndex, additive, false); }
        public static AsyncOperation UnloadSceneAsync(string name) { bool done; return UnloadSceneNameIndexInternal(name, -1, false, out done); }
        public static AsyncOperation UnloadSceneAsync(int buildIndex) { bool done; return UnloadSceneNameIndexInternal("", buildIndex, false, out done); }
        public static bool UnloadScene(string name) { bool done; UnloadSceneNameIndexInternal(name, -1, true, out done); return done; }
        public static bool UnloadScene(int buildIndex) { bool done; UnloadSceneNameIndexInternal("", buildIndex, true, out done); return done; }
    }

    public static class BuildSceneList
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetScenePathByBuildIndex(int buildIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetBuildIndexByScenePath(string scenePath);
    }
}
