// SPDX-License-Identifier: MIT
#include "main/run.h"

#include "archive/archive.h"
#include "common/records.h"
#include "common/short_text.h"
#include "diagnostics/debug_log.h"
#include "fido/packet_writer.h"
#include "input/input_selection.h"
#include "output/output_file.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "search/search_loop.h"
#include "settings/completion.h"
#include "settings/defaults.h"
#include "settings/help_screen.h"
#include "settings/option_parser.h"

namespace gleanor::app {

void completeRun() {
  config::completeSettings();
  // Only a run looks the interpreter up, and only when no option named one.
  if (!settings.help && state.interpreter.empty()) archive::findInterpreter();
}

void searchRun() {
  if (settings.debug && !state.debugOpen) diag::openDebugLog();
  completeRun();
  output::openOutput();
  input::openListFile();
  // The first selection is made whatever the status is: it turns an earlier
  // report into the end of the run.
  do {
    input::selectNextInput();
    if (state.status == kCarryOn) search::searchInput();
    if (state.status == kCarryOn) input::closeInputFile();
  } while (state.status == kCarryOn);
  input::releaseInputFile();
  archive::removeTempDir();
  input::closeListFile();
  output::closeOutput();
  // Only a plain file is deleted: never a device (-output /dev/null) or the console.
  if (!state.foundAny && settings.noError && state.overwrite &&
      output::isErasableFile(state.mailBodyFile.view())) {
    platform::deleteFile(state.mailBodyFile.view());
    platform::fetchIoResult();
  }
  fido::writeNetmailPacket(state.mailBodyFile.view());
}

void finalKeyWait() {
  bool worthWaiting = (state.status > 1 && !settings.noError) || state.foundAny;
  bool toFile = !state.mailBodyFile.empty() && state.mailBodyFile.view() != "CON";
  bool shown = settings.onceOnly || (state.screenLines != 1 && state.screenLines != 21);
  if (!(worthWaiting && settings.waitKey && toFile && shown)) return;
  platform::waitForKey();
  platform::consoleLineEnd();
}

void shutdown() {
  if (settings.debug) {
    diag::closeDebugLog();
    // An empty debug file does not stay behind.
    platform::SearchEntry entry;
    if (platform::findFirst("GLEANOR2.DEB", platform::kAnyEntryMask, entry) == 0 &&
        entry.size == 0) {
      platform::deleteFile("GLEANOR2.DEB");
      platform::fetchIoResult();
    }
  }
  releaseStore(state.store);
  // The closing blank, the bells and the line end are for someone at a
  // terminal: a batch run that went well writes nothing to standard error.
  if (platform::consoleIsTerminal()) {
    platform::consoleWrite(" ");
    platform::consoleFlush();
    if (settings.beep) {
      for (int i = 0; i < 8; ++i) {
        platform::sleepMs(50);
        platform::consoleWriteByte('\a');
        platform::consoleFlush();
      }
    }
    platform::consoleLineEnd();
  }
  platform::exitProgram(state.status);
}

void runProgram() {
  config::setDefaults();
  archive::findInterpreter();
  config::readEnvironmentOptions();
  config::readCommandLineOptions();
  if (state.usage != Usage::none) {
    config::showUsage();
    platform::exitProgram(0);
  }
  if (settings.debug) diag::openDebugLog();
  // A readable configuration file requests a run by itself; an unreadable one cancels it.
  if (!settings.configFile.empty()) config::readConfigFile();
  // Without a run the help is shown.
  bool showHelp = settings.help;
  if (state.runRequested)
    searchRun();
  else
    showHelp = true;
  if (showHelp) {
    config::showHelp();
  } else {
    finalKeyWait();
  }
  shutdown();
}

}  // namespace gleanor::app
