# fish completion for quelm and quelmw: the options, then paths.
for command in quelm quelmw
    complete -c $command -l gui -d 'Confirm in the window (for the context menu)'
    complete -c $command -l dry-run -d 'Only show what would be deleted'
    complete -c $command -l verify -d 'Read back what the overwrite left on the disk'
    complete -c $command -l free-space -d "Overwrite the free space of the folder's volume"
    complete -c $command -l trash -d 'Empty the Recycle Bin / Trash securely'
    complete -c $command -l json -d 'Plan and report as JSON Lines (for scripts)'
    complete -c $command -l confirm-plan -x -d 'Delete without asking if the digest of the plan is DIGEST'
    complete -c $command -s h -l help -d 'Show the help'
    complete -c $command -s V -l version -d 'Show the version'
end
