# Packages: CPack for the .deb, the .tar.gz and the Windows .zip.
