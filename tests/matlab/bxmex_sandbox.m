function [folder, cleanup] = bxmex_sandbox(mexFile, library)
  % A fresh folder, first on the path, holding a copy of the gateway and,
  % when given, a library under the file name that the gateway loads (its
  % run path is its own folder). Removed when cleanup is cleared.
  folder = tempname();
  mkdir(folder);
  copyfile(mexFile, fullfile(folder, 'Bxmex.mex'));
  if nargin > 1
    copyfile(library, fullfile(folder, 'libBrelox.so'));
  end
  addpath(folder);
  cleanup = onCleanup(@() remove_sandbox(folder));
end

function remove_sandbox(folder)
  rmpath(folder);
  % The next sandbox's copy must be found, not this one's.
  clear('Bxmex');
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
