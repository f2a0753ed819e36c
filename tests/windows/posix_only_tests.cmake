# Tests of tests/unit that the Windows build compiles but does not run, because their fixtures
# are POSIX's own, or because the Windows converter behind them differs (the last group). ctest
# leaves them out through the build folder's CTestCustom.cmake. Each group names why; the
# Windows side of the same behaviour is tested in tests/windows/. (yt-dlp is played by the
# stand-in program of tests/fake_ytdlp on both systems, so no test is left out for it.)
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
  # Domain to ASCII: IdnToAscii (as Wine has it) maps by IDNA2003, transitionally ("faß" becomes
  # "fass"), applies the DNS limits (63-byte labels, 255-byte names, no empty label) and takes
  # "xn--" labels unchecked, where ICU's UTS #46 as browsers use it does none of that.
  UrlTest.AgreesWithTheBrowserParser
  UrlTest.HostsThatIdna2008RefusesFailHere
  UrlTest.DomainToAscii
  LinkRulesTest.CheckUrl
)
