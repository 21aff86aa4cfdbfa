#include "library/LibraryReader.h"

#include "library/LibraryManager.h"

LibraryReader::LibraryReader (LibraryManager& m) : juce::Thread ("Library Reader"), manager (m) {}

LibraryReader::~LibraryReader()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void LibraryReader::run()
{
    for (int i = 0; i < LibraryIndex::treeNames.size(); ++i)
    {
        // Files not read stay as they are: the manager never writes them.
        if (threadShouldExit())
        {
            finishedReading = true;
            return;
        }

        manager.takeIndexFile (i, manager.getIndex().read (LibraryIndex::treeNames[i]));
    }

    manager.finishLoading();
    finishedReading = true;

    while (! threadShouldExit())
    {
        if (! manager.hasUnsavedChanges())
        {
            wait (-1);
            continue;
        }

        const auto quietFor = (int) (juce::Time::getMillisecondCounter() - manager.getLastChangeTime());

        if (quietFor < quietMs)
        {
            wait (quietMs - quietFor);
            continue;
        }

        // A tree that cannot be written now is tried again after the next change.
        if (! manager.saveChanges())
            wait (-1);
    }
}
