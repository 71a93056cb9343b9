#pragma once
// A hidden work folder of one run of the tool, ".xkd-export-XXXXXX" beside the file the run
// writes, so that the plug-in's fixed movie names (mirlN.mov) never meet another run's or a
// user's file. The folder is removed when the PrivateFolder ends; a run killed outright leaves
// it, and removeStaleFolders takes away every such folder whose run is gone (the folder's lock,
// held for the run's life, is free).
#include <string>

class PrivateFolder {
  public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes the folder inside `parent`; 0 or an errno value.
    [[nodiscard]] int create(const std::string& parent);
    const std::string& path() const { return folder; }

  private:
    int createOnce(const std::string& parent);

    std::string folder;
    long lock = -1;  // a descriptor or handle held open on the folder
};

// Removes the folders of runs that ended without removing their own, those a run killed while
// making its folder left under their first name included.
void removeStaleFolders(const std::string& parent);
