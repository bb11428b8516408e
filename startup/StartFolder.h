#pragma once

// The start folder: where the program reads its list and sounds and saves its control files.
// Started by hand it is the current directory, or the folder of the list named on the command
// line. Started from the application menu (whose current directory is just the home folder) it is
// the user's own folder, which the first such start creates from the installed samples.

#include <QString>
#include <QStringList>

// The user's home folder: HOME as the system gives it, or without one the home the password
// database gives the user; empty when neither names one.
QString HomeFolderPath();

// "Siteherd" in the user's home folder; empty without a home folder.
QString UserFolderPath();

// The installed sample list and default sounds: share/siteherd seen from the program's bin
// folder, wherever the whole was installed. A program run from its build tree, which has no such
// folder, takes the build's copy in share/siteherd beside the program. Needs the application
// object.
QString InstalledSamplesPath();

// The files a new user folder receives from the samples: the list, then the four sounds.
QStringList SampleFileNames();

// Makes folder the current directory. A folder that does not exist yet is first created holding
// a copy of each sample file; it appears complete or not at all, so an interrupted first start
// leaves nothing half made. An existing folder is the user's own and is used exactly as it is.
// Returns the reason for the user, in German, when it cannot do so (also for an empty folder: no
// home folder is known), or an empty string.
QString EnterUserFolder(const QString& folder, const QString& samples);

// Makes the folder of list the current directory and returns the list's full path, for the window
// to read. A folder that cannot be entered leaves the current directory as it is; reading the list
// then fails, and the window says so as for any missing list.
QString EnterListFolder(const QString& list);
