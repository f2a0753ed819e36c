# Tests of tests/unit that the Windows build compiles but does not run, because their fixtures
# are POSIX's own, or because the Windows converter behind them differs (the last group). ctest leaves them out through the build folder's CTestCustom.cmake. Each
# group names why; the Windows side of the same behaviour is tested in tests/windows/.
set(MARQEN_WINDOWS_IGNORED_TESTS
  # Fixtures made of symbolic links: libstdc++ for mingw-w64 cannot create them (and Windows
  # grants the right to make them to administrators only).
  CookieFileTest.ThePathMustNameAnExistingFile
  PathRulesTest.ResolveFileInFolder
  PathRulesTest.PathExistsAndRemoveFileAt
  AuthorizeTest.FilesAndFolders
  AuthorizeTest.AFailedHistoryReadIsADatabaseError
  AuthorizeTest.OpenFileAndOpenDirOpenTheCanonicalPath
  AuthorizeTest.RefusalsOpenNothing
  CommandsTest.DeleteDownloadNeverRemovesAFileOutsideItsFolder
  # /proc/self/mem as a file whose read fails: Linux only.
  CookieFileTest.AFileThatCannotBeReadGivesTheSystemsText
  # Shell scripts ("#!/bin/sh") standing in for yt-dlp, and POSIX names without ".exe".
  MediaInfoTest.SuccessIsReadAsASingleItemOrACollection
  MediaInfoTest.MalformedOutputIsAParseErrorAndNotRetried
  MediaInfoTest.TransientFailuresAreTriedThreeTimesWithPauses
  MediaInfoTest.ATransientFailureThenSuccess
  MediaInfoTest.APermanentFailureEndsAtOnceWithItsTrimmedText
  MediaInfoTest.AFailureWithoutErrorTextEndsWithAnEmptyText
  MediaInfoTest.ARunKilledBySignalHasNoExitCodeAndCountsAsFailed
  MediaInfoTest.InvalidUtf8InTheErrorTextIsReplaced
  SetupTest.SelfUpdateLines
  SetupTest.SelfUpdateRunsTheCompanionWithTheUpdateArguments
  SetupTest.MissingYtDlpWritesOneLineAndStartUpGoesOn
  YtDlpSidecarTest.TheCompanionFolderHoldsYtDlp
  YtDlpSidecarTest.WithoutAFolderOfItsOwnTheExecutablesFolderIsUsed
  YtDlpSidecarTest.QuickJsIsHandedOnOnlyWhenPresent
  # Paths made from UTF-8 std::strings, which POSIX takes as bytes and Windows in its code page,
  # and a path holding a byte that is not UTF-8 (no Windows path can).
  PickerTest.Replies
  PickerTest.TheFolderPickerWaitsOffTheCallingThread
  # Domain to ASCII: IdnToAscii (as Wine has it) maps by IDNA2003, transitionally ("faß" becomes
  # "fass"), applies the DNS limits (63-byte labels, 255-byte names, no empty label) and takes
  # "xn--" labels unchecked, where ICU's UTS #46 as browsers use it does none of that.
  UrlTest.AgreesWithTheBrowserParser
  UrlTest.HostsThatIdna2008RefusesFailHere
  UrlTest.DomainToAscii
  LinkRulesTest.CheckUrl
)
