// Names of every value the program keeps in its settings store, once each, so that the identifier
// and the stored text grep the same. Plain C++: the batch and the command line use them too.
#pragma once

namespace qvl::settingkey {

// Groups below the settings root.
inline constexpr char Toolbars[] = "Toolbars";
inline constexpr char Resampling[] = "Resampling";

// ProgramOptions, in the order they are read and written.
inline constexpr char ParamsSaved[] = "ParamsSaved";
inline constexpr char SaveWindowSize[] = "SaveWindowSize";
inline constexpr char SaveWindowPos[] = "SaveWindowPos";
inline constexpr char SaveToolbarsPos[] = "SaveToolbarsPos";
inline constexpr char ShowTips[] = "ShowTips";
inline constexpr char FlatButtons[] = "FlatButtons";
inline constexpr char HiliteButtons[] = "HiliteButtons";
inline constexpr char EmailMethod[] = "EmailMethod";
inline constexpr char InitComprParams[] = "InitComprParams";
inline constexpr char NameDefProfile[] = "NameDefProfile";
inline constexpr char ComprPriority[] = "ComprPriority";
inline constexpr char ComprDelay[] = "ComprDelay";
inline constexpr char ComprRatioMaxNumAppr[] = "ComprRatioMaxNumAppr";
inline constexpr char ComprRatioMaxDiff[] = "ComprRatioMaxDiff";
inline constexpr char ExtraOptimization[] = "ExtraOptimization";
inline constexpr char KeepOrigDatetime[] = "KeepOrigDatetime";
inline constexpr char ImageInfoOptions[] = "ImageInfoOptions";
inline constexpr char WarnToSave[] = "WarnToSave";
inline constexpr char InitWindowSize[] = "InitWindowSize";
inline constexpr char InitImagesArrangement[] = "InitImagesArrangement";
inline constexpr char InitImageScale[] = "InitImageScale";
inline constexpr char AutoComprOnAccept[] = "AutoComprOnAccept";
inline constexpr char ConnectedLevels[] = "ConnectedLevels";
inline constexpr char KeepMetadataOptions[] = "KeepMetadataOptions";
inline constexpr char CropAspect[] = "CropAspect";
inline constexpr char CropWidth[] = "CropWidth";
inline constexpr char CropHeight[] = "CropHeight";
inline constexpr char RedEyeRadius[] = "RedEyeRadius";
inline constexpr char LargeButtons[] = "LargeButtons";
inline constexpr char CloseAfterSaving[] = "CloseAfterSaving";
inline constexpr char ImageBrowseDirection[] = "ImageBrowseDirection";
inline constexpr char AutoRotate[] = "AutoRotate";
inline constexpr char SharingUserID[] = "SharingUserID";
inline constexpr char QResizeIndex[] = "QResizeIndex";
inline constexpr char QResizeSize[] = "QResizeSize";
// Base addresses ("https://host[:port]") of the photo hosting and photo sharing services.
inline constexpr char HostingServiceURL[] = "HostingServiceURL";
inline constexpr char SharingServiceURL[] = "SharingServiceURL";
inline constexpr char SupportAddress[] = "SupportAddress";
inline constexpr char FeedbackAddress[] = "FeedbackAddress";
inline constexpr char WebSiteURL[] = "WebSiteURL";
inline constexpr char MaxPictureMemory[] = "MaxPictureMemory";
inline constexpr char BatchWorkers[] = "BatchWorkers";
inline constexpr char OutsideProgramReaders[] = "OutsideProgramReaders";

// The last batch options.
inline constexpr char BatchDestFolder[] = "BatchDestFolder";
inline constexpr char BatchDestFoldersList[] = "BatchDestFoldersList";
inline constexpr char BatchProfile[] = "BatchProfile";
inline constexpr char BatchFNContOrig[] = "BatchFNContOrig";
inline constexpr char BatchFNPrefType[] = "BatchFNPrefType";
inline constexpr char BatchFNSufType[] = "BatchFNSufType";
inline constexpr char BatchFNPrefix[] = "BatchFNPrefix";
inline constexpr char BatchFNSuffix[] = "BatchFNSuffix";
inline constexpr char BatchFNPrefInitN[] = "BatchFNPrefInitN";
inline constexpr char BatchFNSufInitN[] = "BatchFNSufInitN";
inline constexpr char BatchFNLeadZeroes[] = "BatchFNLeadZeroes";
inline constexpr char BatchFNLeadZeroesN[] = "BatchFNLeadZeroesN";
inline constexpr char BatchSkipBigger[] = "BatchSkipBigger";
inline constexpr char BatchUIMode[] = "BatchUIMode";
// Older values from which a missing BatchUIMode is derived; read, never written.
inline constexpr char BatchMinWnd[] = "BatchMinWnd";
inline constexpr char BatchFGProcess[] = "BatchFGProcess";

// Kept by the main window itself.
inline constexpr char StartCtr[] = "StartCtr";
inline constexpr char ComprEqVisible[] = "ComprEqVisible";
inline constexpr char ComprTabVisible[] = "ComprTabVisible";
inline constexpr char ComprPanelCollapsed[] = "ComprPanelCollapsed";
inline constexpr char PrefiltPanelCollapsed[] = "PrefiltPanelCollapsed";
inline constexpr char OverlayPanelCollapsed[] = "OverlayPanelCollapsed";
inline constexpr char MainFormMaximized[] = "MainFormMaximized";
inline constexpr char MainFormTop[] = "MainFormTop";
inline constexpr char MainFormLeft[] = "MainFormLeft";
inline constexpr char MainFormWidth[] = "MainFormWidth";
inline constexpr char MainFormHeight[] = "MainFormHeight";
inline constexpr char OpenDir[] = "OpenDir";
inline constexpr char SaveDir[] = "SaveDir";
inline constexpr char ExportDir[] = "ExportDir";
inline constexpr char RecentOpenDir[] = "RecentOpenDir";  // followed by 1, 2, ...
inline constexpr char RecentSaveDir[] = "RecentSaveDir";  // followed by 1, 2, ...
inline constexpr char RecentFile[] = "RecentFile";        // followed by 1, 2, ...
inline constexpr char FileDialogOptions[] = "FileDialogOptions";
inline constexpr char DisplaySplash[] = "DisplaySplash";  // read only

// "Don't show this message again" states of ShowCheckMessage.
inline constexpr char ShowGetStarted[] = "ShowGetStarted";
inline constexpr char HelpOffer[] = "HelpOffer";
inline constexpr char Quality1[] = "Quality1";
inline constexpr char ResizeInfo[] = "ResizeInfo";
inline constexpr char ConfirmOverwrite[] = "ConfirmOverwrite";
inline constexpr char ConfirmBatchOverwrite[] = "ConfirmBatchOverwrite";
inline constexpr char ClrMes[] = "ClrMes";

// Group "Resampling": "Number", then each name followed by the entry number from 1.
inline constexpr char Number[] = "Number";
inline constexpr char Purpose[] = "Purpose";
inline constexpr char Method[] = "Method";
inline constexpr char Fidelity[] = "Fidelity";
inline constexpr char WUnits[] = "WUnits";
inline constexpr char HUnits[] = "HUnits";
inline constexpr char Width[] = "Width";
inline constexpr char Height[] = "Height";
inline constexpr char Aspect[] = "Aspect";

// Group "Toolbars": one group per toolbar (for example "FileToolbar") holding these.
inline constexpr char Visible[] = "Visible";
inline constexpr char DockedTo[] = "DockedTo";
inline constexpr char LastDock[] = "LastDock";
inline constexpr char DockRow[] = "DockRow";
inline constexpr char DockPos[] = "DockPos";
inline constexpr char FloatLeft[] = "FloatLeft";
inline constexpr char FloatTop[] = "FloatTop";

}  // namespace qvl::settingkey
